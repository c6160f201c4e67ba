/*
 * Parses CHECK.IN in one pass over a static, zero-terminated copy of the text. The three lambdas
 * share the cursor p, and each turn of the main loop takes one line. The first error ends the
 * reading, with earlier settings already stored in s. A repeated seed or frames replaces the
 * former value, while keys and dumps add up.
 */
#include "check_script.h"

#include "dos_file.h"

namespace sparkshow::check {

namespace {

char script_text[4096];

}  // namespace

const char* read_script(Script& s) {
    const int handle = dos::open_file("CHECK.IN");
    if (handle < 0) return "CHECK.IN cannot be opened";
    const int n = dos::read_file(handle, script_text, sizeof script_text - 1);
    dos::close_file(handle);
    if (n < 0) return "CHECK.IN cannot be read";
    // A full buffer may mean that more text follows, so the longest script accepted is 4094 bytes.
    if (n == sizeof script_text - 1) return "CHECK.IN is too long";
    script_text[n] = '\0';

    const char* p = script_text;
    auto skip_blanks = [&] {
        while (*p == ' ' || *p == '\t') ++p;
    };
    // Moves p only on a match, so the next name can be tried from the same place. A blank must
    // follow: "seeds 5" is not seed.
    auto word_is = [&](const char* w) {
        const char* q = p;
        while (*w != '\0' && *q == *w) ++q, ++w;
        if (*w != '\0' || (*q != ' ' && *q != '\t')) return false;
        p = q;
        return true;
    };
    auto number = [&](std::int32_t& out) {
        skip_blanks();
        if (*p < '0' || *p > '9') return false;
        std::int32_t v = 0;
        while (*p >= '0' && *p <= '9') {
            // Tested before multiplying: 99999999 can still grow to 999999999, which fits in 32
            // bits.
            if (v > 99999999) return false;  // more digits than any field needs
            v = v * 10 + (*p++ - '0');
        }
        out = v;
        return true;
    };
    while (*p != '\0') {
        skip_blanks();
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (*p == '#') {
            while (*p != '\0' && *p != '\n') ++p;
        } else if (*p == '\r' || *p == '\n' || *p == '\0') {
            // an empty line
        } else if (word_is("seed")) {
            if (!number(a) || a > 65535) return "CHECK.IN: seed needs a number 0..65535";
            s.seed = static_cast<std::uint16_t>(a);
        } else if (word_is("frames")) {
            if (!number(a)) return "CHECK.IN: frames needs a number";
            s.frames = a;
        } else if (word_is("key")) {
            if (!number(a) || !number(b) || b > 255)
                return "CHECK.IN: key needs a frame and a code 0..255";
            if (s.key_count == max_keys) return "CHECK.IN: too many keys";
            s.keys[s.key_count++] = Key{a, static_cast<std::uint8_t>(b)};
        } else if (word_is("dump")) {
            if (!number(a)) return "CHECK.IN: dump needs a frame";
            if (s.dump_count == max_dumps) return "CHECK.IN: too many dumps";
            s.dumps[s.dump_count++] = a;
        } else {
            return "CHECK.IN: unknown setting";
        }
        // Shared by all lines, comments and empty ones included. The last line may end without a
        // line break.
        skip_blanks();
        if (*p == '\r') ++p;
        if (*p == '\n') {
            ++p;
        } else if (*p != '\0') {
            return "CHECK.IN: unexpected text after a setting";
        }
    }
    return nullptr;
}

}  // namespace sparkshow::check
