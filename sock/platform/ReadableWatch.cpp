/*
 * Registers a descriptor with the event loop for the object's lifetime, and withdraws it only if
 * registration succeeded.
 */
#include "ReadableWatch.h"

#include "EventLoop.h"

namespace plat {

ReadableWatch::ReadableWatch(int descriptor)
    : FDescriptor(descriptor),
      FActive(detail::EventLoop::Instance().WatchReadable(descriptor)) {}

ReadableWatch::~ReadableWatch() {
    if (FActive)
        detail::EventLoop::Instance().ForgetReadable(FDescriptor);
}

} // namespace plat
