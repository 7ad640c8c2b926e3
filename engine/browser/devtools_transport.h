// How DevTools messages travel to one browser and back: over the pipe of a
// browser this program started, or over a WebSocket to a browser elsewhere.
//
// A transport moves whole messages and nothing else. It reads on an I/O
// thread of its own that never waits for anything but the peer, and hands
// every message to its sink there; the connection above it matches replies
// to commands, routes events and keeps the time limits, the same for every
// transport.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// Largest message accepted from a browser; the browser's own limit is
// 100 MB. A longer one means the stream is broken.
inline constexpr size_t XH_DEVTOOLS_MAX_MESSAGE = 256u << 20;
// A transport ticks its sink at least this often.
inline constexpr std::chrono::milliseconds XH_TRANSPORT_TICK{1000};

// Receives what a transport reads. Every call comes on the transport's I/O
// thread and must not block.
class CXH_DevToolsTransportSink {
public:
    // One whole message (a JSON text), valid for the length of the call.
    virtual void OnTransportMessage(std::string_view text) = 0;
    // At least once a second while the transport is open, so that commands
    // whose time is up can be ended. Returns how soon the next tick is
    // wanted (at most XH_TRANSPORT_TICK is waited either way).
    virtual std::chrono::milliseconds OnTransportTick() = 0;
    // Once, when the transport has ended for whatever reason; nothing is
    // read afterwards.
    virtual void OnTransportClosed() = 0;

protected:
    ~CXH_DevToolsTransportSink() = default;
};

class CXH_DevToolsTransport {
public:
    // Ends the transport and waits for its I/O thread, which tells the sink
    // (when it was started): the sink must still exist then.
    virtual ~CXH_DevToolsTransport() = default;

    // Starts reading; the sink must outlive the transport's I/O thread.
    virtual void Start(CXH_DevToolsTransportSink* sink) = 0;
    // Sends one message (a JSON text). Any thread. False when the transport
    // has ended; a message that could not be sent whole ends the transport.
    virtual bool Write(std::string text) = 0;
    // Ends the transport: the I/O thread stops reading and the sink hears
    // OnTransportClosed. Any thread, the I/O thread too; more than once is
    // harmless.
    virtual void Break() = 0;
    // Waits until the I/O thread has ended (after Break, or after the peer
    // went away); the sink is not called afterwards. Not on the I/O thread.
    virtual void Join() = 0;
    virtual bool OnIoThread() const = 0;
};
