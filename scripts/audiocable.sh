# A private sound server with a virtual audio cable, and a private X display,
# for tests with real audio on a machine without a sound card or a screen.
# Sourced by the end-to-end scripts:
#   cable_start DIR   starts PulseAudio (state in DIR); afterwards
#                     PULSE_SERVER points at it, `paplay --device=cw FILE`
#                     plays into the cable, and the default source "cwin"
#                     (described as "VirtualCable") records what it plays.
#   display_start DIR starts Xvfb and exports DISPLAY.
#   cable_stop        stops everything started here.
# shellcheck shell=bash

CABLE_PIDS=()

# Waits up to $2 seconds (default 10) for the command in $1 to succeed.
cable_wait() {
    local tries=$((${2:-10} * 10))
    while [ "$tries" -gt 0 ]; do
        if eval "$1" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

cable_start() {
    local state="$1"
    mkdir -p "$state/xdg" "$state/home" "$state/config"
    chmod 700 "$state/xdg"
    export HOME="$state/home" XDG_RUNTIME_DIR="$state/xdg" XDG_CONFIG_HOME="$state/config"
    pulseaudio --daemonize=no --system=false -n --exit-idle-time=-1 --use-pid-file=no \
        --disable-shm=yes \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$state/xdg/pulse.sock" \
        --load="module-null-sink sink_name=cw rate=48000 channels=1" \
        --log-target="file:$state/pulse.log" >/dev/null 2>&1 &
    CABLE_PIDS+=("$!")
    export PULSE_SERVER="unix:$state/xdg/pulse.sock"
    if ! cable_wait "pactl info" 10; then
        echo "PulseAudio did not start; see $state/pulse.log" >&2
        return 1
    fi
    pactl set-default-sink cw
    # Qt lists no monitor sources as inputs: an ordinary source fed from the monitor.
    pactl load-module module-remap-source master=cw.monitor source_name=cwin \
        source_properties=device.description=VirtualCable >/dev/null
    pactl set-default-source cwin
}

display_start() {
    local state="$1"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$state/display" \
        >"$state/xvfb.log" 2>&1 &
    CABLE_PIDS+=("$!")
    if ! cable_wait "[ -s '$state/display' ]" 10; then
        echo "Xvfb did not start; see $state/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(cat "$state/display")"
}

cable_stop() {
    local pid
    for pid in "${CABLE_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    sleep 1
    for pid in "${CABLE_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    CABLE_PIDS=()
}
