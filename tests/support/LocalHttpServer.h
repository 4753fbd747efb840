/*
 * Binds a local port and answers each connection from a table of canned replies, with delays and
 * short bodies on request. The constructor starts one thread that accepts; it hands each client to
 * a thread of its own, which reads the request head, notes it, copies the reply for its path and
 * writes it. One mutex guards the table and the record, so tests may set replies and read requests
 * meanwhile. The destructor stops and joins all threads.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ks::test
{
// A small HTTP/1.0 server on 127.0.0.1 for tests: fixed replies by path, a thread per connection, and a
// record of what was asked.
class LocalHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        juce::MemoryBlock body;
        int stallMs = 0;            // wait this long before answering
        juce::int64 announced = -1; // Content-Length to announce; -1: the body's size
        // Capped at the body's size and not reflected in the header: a 10-byte body with cutAfter
        // 4 announces 10 and sends 4.
        juce::int64 cutAfter = -1;  // stop after this many body bytes
        int holdMs = 0;             // then keep the connection open this long
    };

    struct Request
    {
        juce::String target; // path and query
        juce::StringPairArray headers;
    };

    explicit LocalHttpServer (int port)
    {
        // A client that hangs up mid-reply must not end the test process.
        ::signal (SIGPIPE, SIG_IGN);
        // Bound before the thread starts, so a client can connect once the constructor returns. If
        // the port can't be had, no thread runs and isListening() stays false.
        listening = socket.createListener (port, "127.0.0.1");
        if (listening)
            thread = std::thread ([this] { serve(); });
    }

    ~LocalHttpServer()
    {
        // Set before the close, so that serve() finds it when its wait ends. The accepting thread
        // is joined first: it alone adds to connections, which can then be walked without a lock.
        stopping = true;
        socket.close();
        if (thread.joinable())
            thread.join();
        for (auto& t : connections)
            t.join();
    }

    bool isListening() const { return listening; }

    void setReply (const juce::String& path, Reply reply)
    {
        const std::lock_guard<std::mutex> guard (lock);
        replies[path] = std::move (reply);
    }

    static Reply text (const juce::String& body, int status = 200)
    {
        Reply r;
        r.status = status;
        r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        return r;
    }

    // A copy, taken under the lock. A request is in it before its stall begins, so a test can see
    // that a stalled client has asked.
    juce::Array<Request> requests()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return seen;
    }

private:
    void serve()
    {
        while (! stopping)
        {
            // Shared with the connection's thread, whose copy keeps the socket open until answer()
            // returns.
            std::shared_ptr<juce::StreamingSocket> client (socket.waitForNextConnection());
            if (client == nullptr || stopping)
                continue;
            connections.emplace_back ([this, client] { answer (*client); });
        }
    }

    void answer (juce::StreamingSocket& client)
    {
        juce::String head;
        char c = 0;
        while (! head.endsWith ("\r\n\r\n") && head.length() < 65536)
        {
            if (client.waitUntilReady (true, 2000) != 1 || client.read (&c, 1, true) != 1)
                return;
            head += juce::String::charToString ((juce::juce_wchar) (juce::uint8) c);
        }

        const auto lines = juce::StringArray::fromLines (head.trim());
        Request request;
        // Between the first and the last space: "GET /a?b=1 HTTP/1.0" gives "/a?b=1".
        request.target = lines[0].fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
        for (int i = 1; i < lines.size(); ++i)
            request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                                 lines[i].fromFirstOccurrenceOf (":", false, false).trim());

        Reply reply;
        {
            // The reply is copied out, so that the waits and writes below don't hold up other
            // connections.
            const std::lock_guard<std::mutex> guard (lock);
            seen.add (request);
            const auto found = replies.find (request.target.upToFirstOccurrenceOf ("?", false, false));
            reply = found != replies.end() ? found->second : text ("not found", 404);
        }

        // Short steps let the destructor end a long stall early; a stall of 50 ms rounds up to
        // three steps, 60 ms.
        for (int waited = 0; waited < reply.stallMs && ! stopping; waited += 20)
            juce::Thread::sleep (20);
        if (stopping)
            return;

        const auto length = reply.announced >= 0 ? reply.announced : (juce::int64) reply.body.getSize();
        const auto header = "HTTP/1.0 " + juce::String (reply.status) + " X\r\nContent-Length: " + juce::String (length)
                          + "\r\nConnection: close\r\n\r\n";
        client.write (header.toRawUTF8(), (int) header.getNumBytesAsUTF8());
        const auto bytes = reply.cutAfter >= 0 ? juce::jmin (reply.cutAfter, (juce::int64) reply.body.getSize())
                                               : (juce::int64) reply.body.getSize();
        for (juce::int64 sent = 0; sent < bytes && ! stopping;)
        {
            // A write may take less than offered, so sent advances by what went out.
            const auto n = client.write (static_cast<const char*> (reply.body.getData()) + sent, (int) juce::jmin<juce::int64> (65536, bytes - sent));
            if (n <= 0)
                break;
            sent += n;
        }
        for (int waited = 0; waited < reply.holdMs && ! stopping; waited += 20)
            juce::Thread::sleep (20);
    }

    juce::StreamingSocket socket;
    bool listening = false;
    std::atomic<bool> stopping { false };
    std::mutex lock;
    std::map<juce::String, Reply> replies;
    juce::Array<Request> seen;
    std::thread thread;
    std::vector<std::thread> connections;
};
} // namespace ks::test
