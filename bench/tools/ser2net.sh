# Sourced by the benchmarks that put a virtual unit behind ser2net on
# loopback.

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_ser2net DIR ACCEPTER LINE SERIAL [OPTION ...]
# ser2net in front of the terminal LINE (a link to it) on a free port of
# 127.0.0.1: ACCEPTER names its protocols ("telnet(rfc2217),tcp"), SERIAL the
# line's settings ("9600n81"), each OPTION a connection option ("chardelay:
# false"); its files go in DIR. Waits until it takes connections. Sets
# S2N_PORT and S2N_PID.
start_ser2net() {
    local dir=$1 accepter=$2 line=$3 serial=$4 option
    shift 4
    S2N_PORT=$(free_port)
    {
        echo "connection: &unit"
        echo "  accepter: $accepter,127.0.0.1,$S2N_PORT"
        echo "  connector: serialdev,$(readlink "$line"),$serial,local"
        echo "  options:"
        for option in "$@"; do echo "    $option"; done
    } >"$dir/ser2net.yaml"
    ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.log" 2>&1 &
    S2N_PID=$!
    for _ in $(seq 1 50); do
        python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' \
            "$S2N_PORT" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
