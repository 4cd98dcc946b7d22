// Unit Psock: the socket component, its time-out timer, ExtractField and the socket layer's
// exceptions.
#pragma once

#include "Powersock.h"
#include "ThreadTimer.h"
