interface ImportMetaEnv {
  /** The service's base address, set by the build (CMake's VERNEL_API_BASE). */
  readonly VITE_API_BASE?: string;
}
