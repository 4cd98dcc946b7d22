// Host lookup, connect and disconnect of TPowersock.
#include "Powersock.h"

void TPowersock::ResolveHost() {}
void TPowersock::Connect() {}
void TPowersock::Disconnect() {}
