#pragma once

// What a failed write on a connected UDP socket tells.

namespace posebridge::platform {

// Whether `systemError` (errno, or the Winsock code on Windows) of a failed
// datagram write only reports that nothing listened at the destination when
// an earlier datagram arrived: the system's word for an ICMP "port
// unreachable". The socket itself is fine and later writes may succeed.
bool reportsNoListener(int systemError);

}  // namespace posebridge::platform
