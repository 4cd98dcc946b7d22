#pragma once
// Free TCP ports on 127.0.0.1, found from the kernel's socket tables rather than by binding,
// and chosen below the ephemeral range so outgoing connections never take them meanwhile.

namespace testsupport {

// A port that no socket uses now, picked at random so parallel runs rarely collide.
int FreeLoopbackPort();
// The first port of `count` consecutive unused ports.
int FreeLoopbackPortRange(int count);
// True when process `pid` holds a socket listening on TCP `port`.
bool ProcessListensOn(int pid, int port);

} // namespace testsupport
