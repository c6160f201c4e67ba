// The web page's settings, read from the query of its address
// (?seed=1234&repeat&at=23:59:30&fps=30&look=crt&frames=N) by the settings
// table's names and the rules every host reads its settings by. The page
// runs this in wasm; a bad or unknown option is ignored with a warning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/geometry.h"
#include "host/when.h"
#include "look/look.h"

namespace sparkshow {

struct AddressSettings {
    std::optional<std::uint16_t> seed;  // ?seed=N; none: the real clock
    bool repeat = false;                // ?repeat: the show's own c
    std::uint64_t frames = 0;           // ?frames=N: stop after N frames; 0: none
    look::Look look = look::Look::exact;
    int fps;                          // ?fps=N; the table's default
    std::optional<Centis> at;         // ?at=WHEN: a shared show's start (joined_start's)
    std::optional<Centis> at_passed;  // a clock time's moment passed
    bool sync_test = false;           // ?sync-test: the sync test pattern over the show
    bool clock_off = false;           // ?clock=off: the device's clock, not measured
    Tile tile;                        // ?tile=CxR+X+Y: this screen's part of a wall
    // One line for each option ignored: "sparkshow: ignored: ...".
    std::vector<std::string> warnings;
    AddressSettings();
};

// Reads `query` (the address's "?..." part, with or without its "?", as a
// browser's URLSearchParams splits and decodes it: pairs apart at "&", "+"
// a space, %XX a byte) at `now` on the wall clock. A later option of a
// name wins over an earlier one.
AddressSettings read_address(std::string_view query, Centis now);

}  // namespace sparkshow
