#pragma once
// Facts about this machine that the suite reports or keys on.

#include <string>

namespace platform {

// The hardware address of the first network adapter (in name order, loopback
// and all-zero addresses skipped) as "XX-XX-XX-XX-XX-XX", the form Windows
// shows; empty when there is none. `netFolder` is /sys/class/net unless a
// test gives another.
std::u16string MacAddress(const std::string& netFolder = "/sys/class/net");

}  // namespace platform
