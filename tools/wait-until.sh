# Sourced by the checks: waiting for something another process does (a server
# that starts, a client that loads, a file that appears).
#
# Runs its arguments as a command every tenth of a second until it succeeds,
# for 30 s at the most: a machine loaded several times over by other builds
# may take that long to start a process, and a quiet one returns at once.
# Fails (status 1) when the time is up.
wait_until() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
