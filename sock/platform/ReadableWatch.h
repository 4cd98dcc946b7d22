// Wakes an idle pump when a descriptor that is no socket (a pipe, a FIFO, a terminal) can be
// read. The watch ends with the object; a regular file, which the system cannot watch, needs
// none since its reads never wait.
#pragma once

namespace plat {

class ReadableWatch {
public:
    explicit ReadableWatch(int descriptor);
    ~ReadableWatch();
    ReadableWatch(const ReadableWatch&) = delete;
    ReadableWatch& operator=(const ReadableWatch&) = delete;

    // False when the system refused to watch the descriptor.
    bool Active() const { return FActive; }

private:
    int FDescriptor;
    bool FActive;
};

} // namespace plat
