# Sourced after emulator.sh by the scripts that reach the virtual unit through
# a real network serial server: ser2net on a loopback port, with a generated
# configuration that points at the unit's pseudo-terminal, stopped at exit.
command -v ser2net >/dev/null || fail "ser2net is not installed (scripts/deps.sh installs it)"
S2N_PID=""
S2N_PORT=""
on_cleanup() {
    [ -n "$S2N_PID" ] && { kill "$S2N_PID" 2>/dev/null; wait "$S2N_PID" 2>/dev/null; }
    if declare -F script_cleanup >/dev/null; then script_cleanup; fi
}

# free_port: a TCP port on 127.0.0.1 that nothing listens on right now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_listening PORT: returns once something accepts on 127.0.0.1:PORT.
wait_listening() {
    for _ in $(seq 1 50); do
        python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' "$1" \
            2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# start_ser2net ACCEPTER [SPEED]: ser2net serving the unit's terminal on
# S2N_PORT (picked on the first start, kept on restarts); ACCEPTER is "tcp"
# (raw), "telnet(rfc2217),tcp" or "telnet,tcp". SPEED is the line setting the
# server starts with (default 38400n81).
start_ser2net() {
    local accepter="$1" speed="${2:-38400n81}"
    [ -n "$S2N_PORT" ] || S2N_PORT=$(free_port)
    cat >"$WORK/ser2net.yaml" <<CONF
connection: &unit
  accepter: $accepter,127.0.0.1,$S2N_PORT
  connector: serialdev,$(readlink "$WORK/line"),$speed,local
  options:
    kickolduser: true
CONF
    ser2net -n -u -c "$WORK/ser2net.yaml" -P "$WORK/ser2net.pid" >>"$WORK/ser2net.log" 2>&1 &
    S2N_PID=$!
    wait_listening "$S2N_PORT" || fail "ser2net does not listen on $S2N_PORT"
}
stop_ser2net() {
    [ -n "$S2N_PID" ] && { kill "$S2N_PID" 2>/dev/null; wait "$S2N_PID" 2>/dev/null; }
    S2N_PID=""
}
