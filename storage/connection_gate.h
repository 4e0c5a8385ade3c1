#pragma once
// Exclusive use of the one connection, with the window's operations served
// before the recording of results: a burst of saves, each waiting for its disk
// flush, must not keep a statistics read waiting for seconds.
#include <condition_variable>
#include <mutex>

class ConnectionGate {
public:
    enum class Turn { Foreground, Background };

    /// Holds the gate for one scope.
    class Hold {
    public:
        Hold(ConnectionGate& gate, Turn turn) : gate_(gate) { gate_.enter(turn); }
        ~Hold() { gate_.leave(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ConnectionGate& gate_;
    };

    /// Waits until the connection is free; background users also wait while
    /// a foreground user is waiting.
    void enter(Turn turn);
    void leave();

    /// Foreground users now waiting for the gate.
    int foregroundWaiting();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool busy_ = false;
    int foregroundWaiting_ = 0;
};
