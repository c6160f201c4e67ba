// The world: every table and global of the system in one plain struct.
//
// The system is plain procedural code over global, statically sized parallel
// arrays; keeping them in one struct lets a test or a host create a fresh,
// fully zeroed world whenever it likes. Fields carry the system's own names.
// Every 16-bit value is stored as std::int16_t; arithmetic is done in int and
// narrowed with w16, which wraps as the 16-bit machine does.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace sparkshow {

inline constexpr int spark_capacity = 400;
inline constexpr int slot_count = 6;
inline constexpr int angle_count = 361;

// The kinds of firework a slot holds in slot_kind; 0 marks an idle slot. The
// world's settings kind_spurt .. kind_ring_rocket start from these and never
// change. Where the system names a kind as a value (the kind a salvo fires,
// the kind a launch is asked for) it reads those settings; where it picks what
// to do by kind (a switch, which needs constants) it uses these.
namespace kinds {
inline constexpr std::int16_t spurt = 1;     // spurt fountain
inline constexpr std::int16_t fountain = 2;  // colour fountain
inline constexpr std::int16_t burst = 3;
inline constexpr std::int16_t rocket = 4;
inline constexpr std::int16_t ring_rocket = 5;  // a rocket with a ring of companions
}  // namespace kinds

// Narrow to 16 bits, wrapping (modular since C++20).
constexpr std::int16_t w16(int v) { return static_cast<std::int16_t>(v); }

// Why the program's control is leaving the code that is running.
enum class Leave : std::uint8_t {
    none,    // keep going
    finale,  // a key was seen by a frame's keyboard poll: run the finale (again)
    exit,    // the program has ended through exit_program
    stop,    // the host asked to stop the run (a frame hook returned false)
};

struct World;

// How the plotter reaches the machine (services/plotter.h). Without entries it
// takes the register-level path through World::pc, for any PC. A host that
// knows its PC's own class may install entries made for that PC, which must
// leave it exactly as that path does; they act only while World::pc is `pc`,
// and for any other PC (a relay that watches the calls, say) the
// register-level path runs.
struct PlotEntries {
    void (*spark)(World& w, int x, int y, int colour, int size) = nullptr;
    void (*clear)(World& w) = nullptr;
    Pc* pc = nullptr;
};

// The result of anything that can run frames. Leave means: return at once,
// never resume; the reason is in World::leaving.
enum class [[nodiscard]] Flow : std::uint8_t{go, leave};

struct World {
    // --- spark store ---
    std::int16_t spark_x[spark_capacity] = {};
    std::int16_t spark_y[spark_capacity] = {};
    std::int16_t spark_vx[spark_capacity] = {};
    std::int16_t spark_vy[spark_capacity] = {};
    std::int16_t spark_gravity[spark_capacity] = {};
    std::int16_t spark_life[spark_capacity] = {};
    std::int16_t spark_stage_life[spark_capacity] = {};
    std::int16_t spark_size[spark_capacity] = {};
    std::int16_t spark_colour[spark_capacity] = {};
    std::int16_t spark_drawn[spark_capacity] = {};
    std::int16_t spark_owner[spark_capacity] = {};
    std::int16_t spark_next_free[spark_capacity] = {};
    std::int16_t pool_size = 180;
    std::int16_t free_head = 0;
    std::int16_t spark_high = 179;
    std::int16_t live_count = 0;
    std::int16_t dormant_count = 0;

    // --- emitter profiles, one entry per slot ---
    std::int16_t emit_x_min[slot_count] = {};
    std::int16_t emit_x_max[slot_count] = {};
    std::int16_t emit_y_min[slot_count] = {};
    std::int16_t emit_y_max[slot_count] = {};
    std::int16_t emit_speed_min[slot_count] = {};
    std::int16_t emit_speed_max[slot_count] = {};
    std::int16_t emit_angle_min[slot_count] = {};
    std::int16_t emit_angle_max[slot_count] = {};
    std::int16_t emit_life_min[slot_count] = {};
    std::int16_t emit_life_max[slot_count] = {};
    std::int16_t emit_colour_min[slot_count] = {};
    std::int16_t emit_colour_max[slot_count] = {};
    std::int16_t emit_size_min[slot_count] = {};
    std::int16_t emit_size_max[slot_count] = {};
    std::int16_t emit_stage_life[slot_count] = {};
    std::int16_t spawned = 0;

    // --- launch slots and launching ---
    std::int16_t slot_kind[slot_count] = {};
    std::int16_t slot_busy[slot_count] = {};
    std::int16_t slot_fuse[slot_count] = {};
    std::int16_t slot_shell[slot_count] = {};
    std::int16_t launch_slot = 0;
    std::int16_t flight_frames = 0;
    std::int16_t burst_x = 0;
    std::int16_t burst_y = 0;
    std::int16_t burst_colour = 0;

    // --- angle tables (entry for angle a at index a + 180) ---
    float sine_table[angle_count] = {};
    float cosine_table[angle_count] = {};

    // --- clip rectangle, in sub-pixel units ---
    std::int16_t clip_x_min = 0;
    std::int16_t clip_x_max = 0;
    std::int16_t clip_y_min = 0;
    std::int16_t clip_y_max = 0;

    // --- settings ---
    std::int16_t fix_shift = 5;
    std::int16_t kind_spurt = kinds::spurt;
    std::int16_t kind_fountain = kinds::fountain;
    std::int16_t kind_burst = kinds::burst;
    std::int16_t kind_rocket = kinds::rocket;
    std::int16_t kind_ring_rocket = kinds::ring_rocket;
    std::int16_t gravity = 2;
    std::int16_t pad_count = 80;
    std::int16_t trail_mode = 0;
    std::int16_t burst_scale = 10;
    std::int16_t crackle = 0;
    double degrees_per_radian = 57.29578;
    const char* finale_text = "THE END";

    // --- the platform: register blocks, random source, the machine ---
    Regs regs_in;
    Regs regs_out;
    std::uint32_t rand_state = 1;
    std::uint32_t rand_draws = 0;  // values drawn since start; for observers only
    Pc* pc = nullptr;
    PlotEntries plotting;

    // --- control flow ---
    Leave leaving = Leave::none;
    std::int16_t exit_status = 0;
    std::uint8_t video_mode = 0;  // the last mode the program set through the BIOS
};

inline Flow leave_as(World& w, Leave why) {
    w.leaving = why;
    return Flow::leave;
}

}  // namespace sparkshow
