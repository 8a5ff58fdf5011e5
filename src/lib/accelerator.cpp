/*
 * Parses accelerator text into a shell::Shortcut and maps key code names to X keysym names, both
 * through one table built on first use. build_keys lists each key under its code name with its
 * keysym and aliases. Tables then indexes that list by lower-cased code and alias and by exact
 * code, and keeps a separate map from lower-cased modifier words to modifier bits.
 * parse_accelerator splits on "+", folds every token before the last into the modifier mask, and
 * resolves the last token as the key.
 */
#include "lib/accelerator.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace app_lib {
namespace {

struct KeyDef {
  std::string code;                  // the name a Shortcut carries
  std::string keysym;                // the X keysym that the grab uses
  std::vector<std::string> aliases;  // other accepted tokens
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<KeyDef> build_keys() {
  std::vector<KeyDef> k;
  // Letters get a code such as "KeyA", the lower-case keysym "a" and the bare letter as alias, so
  // "a" and "A" both resolve to KeyA after lower-casing.
  for (char c = 'A'; c <= 'Z'; ++c)
    k.push_back({std::string("Key") + c, std::string(1, static_cast<char>(c - 'A' + 'a')), {std::string(1, c)}});
  for (char c = '0'; c <= '9'; ++c) k.push_back({std::string("Digit") + c, std::string(1, c), {std::string(1, c)}});
  for (int i = 1; i <= 24; ++i) k.push_back({"F" + std::to_string(i), "F" + std::to_string(i), {}});
  const std::vector<KeyDef> named = {
      {"Backquote", "grave", {"`"}},
      {"Backslash", "backslash", {"\\"}},
      {"BracketLeft", "bracketleft", {"["}},
      {"BracketRight", "bracketright", {"]"}},
      {"Comma", "comma", {","}},
      {"Equal", "equal", {"="}},
      {"Minus", "minus", {"-"}},
      {"Period", "period", {"."}},
      {"Quote", "apostrophe", {"'"}},
      {"Semicolon", "semicolon", {";"}},
      {"Slash", "slash", {"/"}},
      {"Backspace", "BackSpace", {}},
      {"CapsLock", "Caps_Lock", {}},
      {"Enter", "Return", {}},
      {"Space", "space", {}},
      {"Tab", "Tab", {}},
      {"Delete", "Delete", {}},
      {"End", "End", {}},
      {"Home", "Home", {}},
      {"Insert", "Insert", {}},
      {"PageDown", "Page_Down", {}},
      {"PageUp", "Page_Up", {}},
      {"PrintScreen", "Print", {}},
      {"ScrollLock", "Scroll_Lock", {}},
      {"Escape", "Escape", {"Esc"}},
      {"Pause", "Pause", {"PauseBreak"}},
      {"ArrowUp", "Up", {"Up"}},
      {"ArrowDown", "Down", {"Down"}},
      {"ArrowLeft", "Left", {"Left"}},
      {"ArrowRight", "Right", {"Right"}},
      {"NumLock", "Num_Lock", {}},
      {"NumpadAdd", "KP_Add", {"NumAdd", "NumpadPlus", "NumPlus"}},
      {"NumpadDecimal", "KP_Decimal", {"NumDecimal"}},
      {"NumpadDivide", "KP_Divide", {"NumDivide"}},
      {"NumpadEnter", "KP_Enter", {"NumEnter"}},
      {"NumpadEqual", "KP_Equal", {"NumEqual"}},
      {"NumpadMultiply", "KP_Multiply", {"NumMultiply"}},
      {"NumpadSubtract", "KP_Subtract", {"NumSubtract"}},
      {"AudioVolumeDown", "XF86AudioLowerVolume", {"VolumeDown"}},
      {"AudioVolumeUp", "XF86AudioRaiseVolume", {"VolumeUp"}},
      {"AudioVolumeMute", "XF86AudioMute", {"VolumeMute"}},
      {"MediaPlay", "XF86AudioPlay", {}},
      {"MediaPause", "XF86AudioPause", {}},
      {"MediaPlayPause", "XF86AudioPlay", {}},
      {"MediaStop", "XF86AudioStop", {}},
      {"MediaTrackNext", "XF86AudioNext", {}},
      {"MediaTrackPrevious", "XF86AudioPrev", {}},
  };
  k.insert(k.end(), named.begin(), named.end());
  for (char c = '0'; c <= '9'; ++c)
    k.push_back({std::string("Numpad") + c, std::string("KP_") + c, {std::string("Num") + c}});
  return k;
}

struct Tables {
  std::vector<KeyDef> keys = build_keys();
  std::unordered_map<std::string, const KeyDef*> by_token;  // lower-case token
  std::unordered_map<std::string, const KeyDef*> by_code;
  std::unordered_map<std::string, std::uint32_t> modifiers;  // lower-case token

  Tables() {
    for (const auto& k : keys) {
      // emplace keeps the first entry for a token, so if a later code or alias lower-cases to a
      // token already present, the earlier key keeps it.
      by_token.emplace(lower(k.code), &k);
      for (const auto& a : k.aliases) by_token.emplace(lower(a), &k);
      by_code.emplace(k.code, &k);
    }
    using namespace shell::modifier;
    for (const char* t : {"ctrl", "control", "cmdorctrl", "cmdorcontrol", "commandorctrl", "commandorcontrol"})
      modifiers.emplace(t, Ctrl);
    for (const char* t : {"alt", "option"}) modifiers.emplace(t, Alt);
    modifiers.emplace("shift", Shift);
    for (const char* t : {"cmd", "command", "super"}) modifiers.emplace(t, Super);
  }
};

const Tables& tables() {
  // The function-local static is built once, on first call, and lives until exit. The vector is
  // never changed after construction, so the KeyDef pointers held in the maps stay valid.
  static const Tables t;
  return t;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

vernel::Result<const KeyDef*> key_token(std::string_view token) {
  const auto& t = tables();
  const std::string l = lower(token);
  if (auto it = t.by_token.find(l); it != t.by_token.end()) return it->second;
  // A lone modifier such as "Ctrl" gets its own message instead of the unknown-key one.
  if (t.modifiers.count(l)) return vernel::err("no key after the modifiers");
  return vernel::err("unknown key '" + std::string(token) + "'");
}

}  // namespace

vernel::Result<shell::Shortcut> parse_accelerator(std::string_view text) {
  // Without "+" the whole text is the key, with no modifiers and no trimming, so " a" is looked up
  // as " a" and fails as an unknown key.
  if (text.find('+') == std::string_view::npos) {
    auto k = key_token(text);
    if (!k) return std::move(k).take_error();
    return shell::Shortcut{0, (*k)->code};
  }

  std::vector<std::string_view> tokens;
  for (size_t start = 0;;) {
    size_t p = text.find('+', start);
    // Each piece is trimmed, so "Ctrl + Shift + A" gives "Ctrl", "Shift" and "A". A leading,
    // trailing or doubled "+" yields an empty piece, and the whole parse fails.
    tokens.push_back(trim(text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start)));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  for (auto t : tokens)
    if (t.empty()) return vernel::err("empty token");

  const auto& tb = tables();
  shell::Shortcut s;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string l = lower(tokens[i]);
    if (auto it = tb.modifiers.find(l); it != tb.modifiers.end()) {
      // Bits are OR-ed, so a repeated or synonymous modifier, as in "Ctrl+Control+A", sets Ctrl
      // only once.
      s.modifiers |= it->second;
    } else if (tb.by_token.count(l)) {
      return vernel::err("key '" + std::string(tokens[i]) + "' must be the last token");
    } else {
      return vernel::err("unknown modifier '" + std::string(tokens[i]) + "'");
    }
  }
  auto k = key_token(tokens.back());
  if (!k) return std::move(k).take_error();
  s.key = (*k)->code;
  return s;
}

std::string_view keysym_name(std::string_view key_code) {
  const auto& t = tables();
  auto it = t.by_code.find(std::string(key_code));
  // Lookup is by exact, case-sensitive code name, so "keya" yields empty while "KeyA" yields "a".
  return it == t.by_code.end() ? std::string_view{} : std::string_view(it->second->keysym);
}

}  // namespace app_lib
