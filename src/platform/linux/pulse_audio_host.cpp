// The default source of the PulseAudio server (also PipeWire's Pulse server).
// A threaded main loop per device; every wait on the server is bounded.
#include "platform/linux/pulse_audio_host.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vernel::platform {

namespace {

using namespace std::chrono_literals;

// Inside the recorder's 3 s wait for the device.
constexpr auto CONNECT_TIMEOUT = 1500ms;
// Bounds each operation run through Connection::run: the uncork and both device lookups.
constexpr auto OPERATION_TIMEOUT = 1000ms;
// Small fragments: what the server still holds when the stream closes is lost.
constexpr pa_usec_t FRAGMENT_USEC = 20 * PA_USEC_PER_MSEC;

// One connection to the server. Callbacks run on the main loop's thread with
// its lock held; they report through `mu`/`cv` so that our waits can time out.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Also runs after a partial connect. The state callback is cleared under the loop lock before
  // the disconnect, so a late state change cannot reach this object. The loop is stopped only once
  // that lock is released.
  ~Connection() {
    if (!loop_) return;
    if (ctx_) {
      pa_threaded_mainloop_lock(loop_);
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      pa_threaded_mainloop_unlock(loop_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  vernel::Result<void> connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return vernel::err("sound server: cannot create main loop");
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "vernel");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "vernel", props);
    pa_proplist_free(props);
    if (!ctx_) return vernel::err("sound server: cannot create context");
    pa_context_set_state_callback(ctx_, &Connection::on_context_state, this);
    // The loop thread runs from here on, so every later context call takes the loop lock.
    if (pa_threaded_mainloop_start(loop_) < 0) return vernel::err("sound server: cannot start main loop");

    lock();
    // With NOAUTOSPAWN the connect fails when no server is running, instead of starting one.
    const int rc = pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    const std::string early = rc < 0 ? pa_strerror(pa_context_errno(ctx_)) : "";
    unlock();
    if (rc < 0) return vernel::step_error("sound server", early);

    std::unique_lock<std::mutex> l(mu_);
    // The wait is on mu_, not the loop lock, so it can time out. Its predicate reads ctx_state_
    // under mu_, which on_context_state also holds while writing it. FAILED and TERMINATED end the
    // wait early too.
    const bool settled = cv_.wait_for(l, CONNECT_TIMEOUT, [&] {
      return ctx_state_ == PA_CONTEXT_READY || ctx_state_ == PA_CONTEXT_FAILED || ctx_state_ == PA_CONTEXT_TERMINATED;
    });
    if (!settled) return vernel::err("sound server: timed out connecting");
    if (ctx_state_ != PA_CONTEXT_READY) return vernel::step_error("sound server", error_text());
    return {};
  }

  // Runs `issue` under the loop lock; waits until `done` is true (set by the
  // operation's callback under `mu`). A late operation is cancelled so that its
  // callback cannot run after we gave up.
  template <typename Issue, typename Done>
  bool run(Issue issue, Done done) {
    lock();
    pa_operation* op = issue();
    unlock();
    // A null operation means the request was never issued and no callback will come.
    if (!op) return false;
    bool ok;
    {
      std::unique_lock<std::mutex> l(mu_);
      // done is evaluated under mu_, the mutex report holds while the callback sets it.
      ok = cv_.wait_for(l, OPERATION_TIMEOUT, done);
    }
    lock();
    // Cancelling under the loop lock stops the callback from running later and touching the
    // caller's stack objects.
    if (!ok) pa_operation_cancel(op);
    pa_operation_unref(op);
    unlock();
    return ok;
  }

  std::string error_text() {
    lock();
    // The error number is read under the loop lock because the loop thread can change it.
    std::string text = pa_strerror(pa_context_errno(ctx_));
    unlock();
    return text;
  }

  void lock() { pa_threaded_mainloop_lock(loop_); }
  void unlock() { pa_threaded_mainloop_unlock(loop_); }
  pa_context* context() { return ctx_; }

  // Wakes our waits; for the callbacks.
  template <typename Fn>
  void report(Fn fn) {
    {
      std::lock_guard<std::mutex> l(mu_);
      fn();
    }
    // Notifies only after mu_ is released, so woken waiters need not block on it again.
    cv_.notify_all();
  }
  template <typename Pred>
  bool wait(std::chrono::milliseconds limit, Pred pred) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, limit, pred);
  }

 private:
  static void on_context_state(pa_context* c, void* self) {
    auto* conn = static_cast<Connection*>(self);
    const pa_context_state_t s = pa_context_get_state(c);
    conn->report([&] { conn->ctx_state_ = s; });
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  pa_context_state_t ctx_state_ = PA_CONTEXT_UNCONNECTED;
};

// Only F32 and I16 have a server format here; build_input_stream rejects any other format.
std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    default: return std::nullopt;
  }
}

// Any format other than F32 counts as 2 bytes; only F32 and I16 get this far.
std::size_t sample_bytes(SampleFormat f) { return f == SampleFormat::F32 ? 4 : 2; }

// The callback alternative must match the sample type, or the std::get in hand_over would throw.
bool callback_fits(SampleFormat f, const DataCallback& cb) {
  if (f == SampleFormat::F32) return std::holds_alternative<std::function<void(std::span<const float>)>>(cb);
  if (f == SampleFormat::I16) return std::holds_alternative<std::function<void(std::span<const std::int16_t>)>>(cb);
  return false;
}

class PulseStream : public InputStream {
 public:
  // For example, F32 stereo gives 4 × 2 = 8 bytes per frame.
  PulseStream(std::shared_ptr<Connection> conn, StreamConfig config, DataCallback on_data, ErrorCallback on_error)
      : conn_(std::move(conn)),
        config_(config),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)),
        frame_bytes_(sample_bytes(config.format) * config.channels) {}

  ~PulseStream() override { close(); }

  vernel::Result<void> connect(const std::string& source, const pa_channel_map* source_map) {
    // The dereference holds because build_input_stream has already rejected formats that
    // pulse_format cannot map.
    pa_sample_spec spec{*pulse_format(config_.format), config_.sample_rate, static_cast<std::uint8_t>(config_.channels)};
    if (!pa_sample_spec_valid(&spec)) return vernel::err("invalid sample specification");
    pa_channel_map map;
    // The source's own map is used only when the channel counts agree; asking for mono from a
    // stereo source gets the default mono map.
    if (source_map && source_map->channels == spec.channels) {
      map = *source_map;
    } else if (!pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) {
      return vernel::err("no channel map for this channel count");
    }

    conn_->lock();
    stream_ = pa_stream_new(conn_->context(), "recording", &spec, &map);
    if (!stream_) {
      const std::string e = pa_strerror(pa_context_errno(conn_->context()));
      conn_->unlock();
      return vernel::step_error("create record stream", e);
    }
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    pa_buffer_attr attr;
    // -1 leaves these sizes to the server; only the fragment size is chosen here.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // 20 ms in bytes: at 48000 Hz with 8-byte frames that is 960 × 8 = 7680.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(FRAGMENT_USEC, &spec));
    // A corked start means no data flows until start() uncorks the stream.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    const int rc = pa_stream_connect_record(stream_, source.c_str(), &attr, flags);
    const std::string early = rc < 0 ? pa_strerror(pa_context_errno(conn_->context())) : "";
    conn_->unlock();
    if (rc < 0) {
      // close() frees the half-built stream and nulls stream_, so a later start() reports a closed
      // stream.
      close();
      return vernel::step_error("connect record stream", early);
    }

    pa_stream_state_t seen = PA_STREAM_UNCONNECTED;
    const bool settled = conn_->wait(CONNECT_TIMEOUT, [&] {
      // Copying state_ inside the predicate reads it under mu_, so seen stays fixed after the
      // wait.
      seen = state_;
      return seen == PA_STREAM_READY || seen == PA_STREAM_FAILED || seen == PA_STREAM_TERMINATED;
    });
    if (!settled || seen != PA_STREAM_READY) {
      // The server's error text is read only when the stream settled; a timeout has none.
      const std::string e = settled ? conn_->error_text() : "timed out";
      close();
      return vernel::step_error("connect record stream", e);
    }
    return {};
  }

  vernel::Result<void> start() override {
    if (!stream_) return vernel::err("stream is closed");
    bool done = false;
    int success = 0;
    struct Ctx {
      PulseStream* self;
      bool* done;
      int* success;
    } ctx{this, &done, &success};
    const bool ok = conn_->run(
        [&] {
          // A cork value of 0 uncorks; the callback's s is nonzero on success.
          return pa_stream_cork(
              stream_, 0,
              [](pa_stream*, int s, void* u) {
                auto* c = static_cast<Ctx*>(u);
                c->self->conn_->report([&] {
                  *c->success = s;
                  *c->done = true;
                });
              },
              &ctx);
        },
        [&] { return done; });
    if (!ok || !success) return vernel::step_error("start record stream", ok ? conn_->error_text() : "timed out");
    return {};
  }

  void close() override {
    // Returns at once when already closed, so the destructor does nothing after an explicit close.
    if (!stream_) return;
    conn_->lock();
    // Hand over what has reached us before the stream goes.
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) read_available(stream_);
    // The callbacks are cleared before the disconnect, so on_read and on_state never see this
    // stream afterwards, and a normal close never reaches on_error_.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    conn_->unlock();
  }

 private:
  static void on_state(pa_stream* s, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    const pa_stream_state_t st = pa_stream_get_state(s);
    me->conn_->report([&] { me->state_ = st; });
    // was_ready_ keeps failures during connect out of on_error_, since connect reports those
    // itself.
    if (st == PA_STREAM_READY) me->was_ready_ = true;
    // on_error_ is called at most once per stream, on the loop thread with the loop lock held.
    if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && me->was_ready_ && !me->error_sent_) {
      me->error_sent_ = true;
      if (me->on_error_) me->on_error_(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    }
  }

  static void on_read(pa_stream* s, std::size_t, void* self) { static_cast<PulseStream*>(self)->read_available(s); }

  // With the loop lock held.
  void read_available(pa_stream* s) {
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t nbytes = 0;
      // If a peek fails or returns nothing, the loop stops and what is left waits for the next
      // read callback.
      if (pa_stream_peek(s, &data, &nbytes) < 0 || nbytes == 0) return;
      if (data) deliver(static_cast<const std::uint8_t*>(data), nbytes);  // a hole (null data) carries nothing
      // A hole must still be dropped to move past it.
      pa_stream_drop(s);
    }
  }

  // Whole frames only; a partial frame waits for the next fragment.
  void deliver(const std::uint8_t* data, std::size_t nbytes) {
    pending_.insert(pending_.end(), data, data + nbytes);
    // For example, with 8-byte frames and 7685 bytes pending, 7680 go out and 5 wait.
    const std::size_t usable = pending_.size() - pending_.size() % frame_bytes_;
    if (usable == 0) return;
    if (config_.format == SampleFormat::F32) {
      hand_over<float>(usable);
    } else {
      hand_over<std::int16_t>(usable);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(usable));
  }

  template <typename T>
  void hand_over(std::size_t bytes) {
    // scratch_ is reused across fragments, and memcpy gives the bytes the alignment of T.
    auto& buf = std::get<std::vector<T>>(scratch_);
    buf.resize(bytes / sizeof(T));
    std::memcpy(buf.data(), pending_.data(), bytes);
    // The data callback runs on the loop thread with the loop lock held.
    std::get<std::function<void(std::span<const T>)>>(on_data_)(std::span<const T>(buf.data(), buf.size()));
  }

  std::shared_ptr<Connection> conn_;
  StreamConfig config_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  std::size_t frame_bytes_;
  pa_stream* stream_ = nullptr;
  pa_stream_state_t state_ = PA_STREAM_UNCONNECTED;  // under the connection's mutex
  bool was_ready_ = false;                           // on the loop's thread
  bool error_sent_ = false;
  std::vector<std::uint8_t> pending_;
  // config_ is declared before scratch_, so it is already set here; this picks the same
  // alternative that hand_over asks for.
  std::variant<std::vector<float>, std::vector<std::int16_t>> scratch_ =
      config_.format == SampleFormat::F32 ? decltype(scratch_){std::vector<float>{}}
                                          : decltype(scratch_){std::vector<std::int16_t>{}};
};

class PulseDevice : public InputDevice {
 public:
  PulseDevice(std::shared_ptr<Connection> conn, std::string source, pa_sample_spec spec, pa_channel_map map)
      : conn_(std::move(conn)), source_(std::move(source)), spec_(spec), map_(map) {}

  vernel::Result<StreamConfig> default_input_config() override {
    StreamConfig c;
    c.channels = spec_.channels;
    c.sample_rate = spec_.rate;
    // The server converts; we take its native 16-bit data as it is and ask
    // for float in every other case.
    c.format = spec_.format == PA_SAMPLE_S16NE ? SampleFormat::I16 : SampleFormat::F32;
    return c;
  }

  vernel::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                  ErrorCallback on_error) override {
    if (!pulse_format(config.format)) {
      return vernel::err("unsupported sample format: " + std::string(sample_format_name(config.format)));
    }
    if (!callback_fits(config.format, on_data)) return vernel::err("data callback does not fit the sample format");
    if (config.channels == 0) return vernel::err("unsupported channel count: 0");
    // The stream shares the device's connection, which lives as long as either one.
    auto stream = std::make_unique<PulseStream>(conn_, config, std::move(on_data), std::move(on_error));
    if (auto c = stream->connect(source_, &map_); !c) return std::move(c).take_error();
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  std::shared_ptr<Connection> conn_;
  std::string source_;
  pa_sample_spec spec_;
  pa_channel_map map_;
};

class PulseAudioHost : public AudioHost {
 public:
  std::unique_ptr<InputDevice> default_input_device() override {
    // Each lookup opens its own connection and loop thread; a failure goes to stderr and yields
    // null.
    auto conn = std::make_shared<Connection>();
    if (auto c = conn->connect(); !c) {
      std::cerr << "[audio] " << c.error() << std::endl;
      return nullptr;
    }

    // lk is passed to the callbacks as user data; run cancels a late operation, so no callback
    // outlives this frame.
    struct Lookup {
      bool done = false;
      std::string name;
      bool found = false;
      pa_sample_spec spec{};
      pa_channel_map map{};
      Connection* conn = nullptr;
    } lk;
    lk.conn = conn.get();

    const bool got_server = conn->run(
        [&] {
          return pa_context_get_server_info(
              conn->context(),
              [](pa_context*, const pa_server_info* info, void* u) {
                auto* l = static_cast<Lookup*>(u);
                l->conn->report([&] {
                  // A server with no default source leaves name empty, and the lookup returns
                  // null.
                  if (info && info->default_source_name) l->name = info->default_source_name;
                  l->done = true;
                });
              },
              &lk);
        },
        [&] { return lk.done; });
    if (!got_server || lk.name.empty()) return nullptr;

    // The second run waits on the same flag; the first operation is already unreferenced, so no
    // callback writes it meanwhile.
    lk.done = false;
    const bool got_source = conn->run(
        [&] {
          return pa_context_get_source_info_by_name(
              conn->context(), lk.name.c_str(),
              [](pa_context*, const pa_source_info* info, int eol, void* u) {
                auto* l = static_cast<Lookup*>(u);
                l->conn->report([&] {
                  // The callback may run once per entry and then once with eol set; only the first
                  // entry is kept. A negative eol marks an error: it ends the wait with found
                  // still false.
                  if (info && !l->found) {
                    l->found = true;
                    l->spec = info->sample_spec;
                    l->map = info->channel_map;
                  }
                  if (eol != 0) l->done = true;
                });
              },
              &lk);
        },
        [&] { return lk.done; });
    if (!got_source || !lk.found) return nullptr;
    return std::make_unique<PulseDevice>(std::move(conn), lk.name, lk.spec, lk.map);
  }
};

}  // namespace

std::shared_ptr<AudioHost> make_pulse_audio_host() { return std::make_shared<PulseAudioHost>(); }

}  // namespace vernel::platform
