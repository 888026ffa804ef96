#pragma once

// Where the configured destination is: on this PC, where the system can say
// who listens there, or on another, where it can't.

#include <optional>
#include <string>

#include "platform/udp_listeners.h"

namespace posebridge {

enum class DestinationPlace { thisPC, otherPC, unknown };

struct LocatedDestination {
  DestinationPlace place = DestinationPlace::unknown;
  // The address a start sends to: of a name's addresses the first IPv4
  // one, else the first, as the start picks.
  std::optional<platform::IpAddress> address;
  std::optional<std::string> error;  // why the place is unknown
};

// Looks `host` up as a start does (a name, or an address without
// brackets: checkDestination's lookup form) and tells whether the address
// is this PC's: a loopback address, or one that a socket of this PC can be
// bound to. The lookup is the system resolver's and may take its time for
// a name.
LocatedDestination locateDestination(const std::string& host);

}  // namespace posebridge
