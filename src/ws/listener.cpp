#include "ws/listener.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "log/log.h"

namespace tellsar::ws {

namespace {

constexpr const char* kStopText = "====stop callback loop====";

}  // namespace

void run_event_listener_loop(Receiver& receiver, ListenerShares shares) {
    using M = TransportMessage::Kind;
    using E = ConnectionControl::EndedBy;
    auto& control = *shares.control;
    auto stopped = [&] { return shares.sdk_stop->load() || control.stop.load(); };
    while (!stopped()) {
        std::optional<TransportMessage> msg = receiver.recv();
        const E ended_by = control.ended_by.load();
        // A replaced connection delivers nothing more: its successor may carry
        // the same notifications. One ended by its owner's going away reports
        // nothing about its end, which the owner caused.
        if (ended_by == E::Replaced) break;
        const bool quiet = ended_by != E::Peer;
        bool stop = true;
        if (!msg) {
            TLOG(Info, kCallbackTarget, "error: RecvError");
            if (!quiet) shares.sink->deliver_text(Slot::Error, "receiving on a closed channel");
        } else {
            switch (msg->kind) {
                case M::Connected:
                    stop = false;
                    break;
                case M::Disconnected:
                    if (!quiet) shares.sink->deliver_text(Slot::Disconnected, "disconnected");
                    break;
                case M::Shutdown:
                    if (!quiet) shares.sink->deliver_text(Slot::Disconnected, "Shutdown");
                    break;
                case M::Text: {
                    stop = false;
                    TLOG(Info, kCallbackTarget, "ws=" + msg->text);
                    if (auto r = shares.sink->deliver_notification(std::move(msg->text)); !r)
                        TLOG(Info, kCallbackTarget, "error: " + r.error().message);
                    break;
                }
                case M::Error:
                    TLOG(Info, kCallbackTarget, "status error: " + msg->text);
                    if (!quiet) shares.sink->deliver_text(Slot::Error, std::move(msg->text));
                    break;
            }
        }
        if (stop) control.stop.exchange(true);
    }
    TLOG(Info, kCallbackTarget, kStopText);
}

bool spawn_event_listener(Receiver receiver, ListenerShares shares) {
    try {
        // The listener is the receiving end's only user, so it needs no lock.
        std::thread([receiver = std::move(receiver), shares = std::move(shares)]() mutable {
            // The OS keeps the first 15 bytes of the name.
            pthread_setname_np(pthread_self(), std::string("tellsar_event_listener").substr(0, 15).c_str());
            run_event_listener_loop(receiver, std::move(shares));
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace tellsar::ws
