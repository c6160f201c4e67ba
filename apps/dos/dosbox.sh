# Shell functions for running the DOS programs in DOSBox (sourced by the scripts
# here and in tests/dos).

# write_dosbox_conf FILE FOLDER CYCLES MODE COMMAND...
#   A configuration that mounts FOLDER as drive C:, runs COMMAND there and
#   quits DOSBox. MODE: headless (no picture, no sound, for scripts: an EGA
#   machine, which the cross-check compares with) or window (for people: the
#   picture at the monitor's 4:3 and the PC speaker).
#
# In a window the machine is a VGA: DOSBox corrects the aspect of the 350-line
# mode to 4:3 only for a VGA (for its EGA machine it widens the picture to
# 800x350 instead). The program runs the same on both, in the same mode 10h.
write_dosbox_conf() {
    local file=$1 folder=$2 cycles=$3 mode=$4
    shift 4
    local sound=true speaker=true aspect=true machine=vgaonly
    if [[ $mode == headless ]]; then
        sound=false speaker=false aspect=false machine=ega
    fi
    cat >"$file" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=$machine
memsize=4
[render]
aspect=$aspect
[cpu]
core=normal
cputype=386
cycles=$cycles
[mixer]
nosound=$( [[ $sound == true ]] && echo false || echo true )
[speaker]
pcspeaker=$speaker
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[autoexec]
mount c "$folder"
c:
$*
exit
CONF
}

# run_dosbox CONF LOG TIMEOUT [headless]: runs DOSBox with its own home folder
# (it writes its settings there), so nothing outside the run's folder changes.
run_dosbox() {
    local conf=$1 log=$2 timeout=$3 mode=${4:-window}
    local home
    home=$(dirname "$conf")/home
    mkdir -p "$home"
    if [[ $mode == headless ]]; then
        HOME=$home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
            timeout --kill-after=10 "$timeout" dosbox -conf "$conf" -exit >"$log" 2>&1
    else
        HOME=$home timeout --kill-after=10 "$timeout" dosbox -conf "$conf" -exit >"$log" 2>&1
    fi
}
