# Shared by the scripts: installing what is missing, building, and a throwaway MariaDB server.
# shellcheck shell=bash

mariadb_extra_options=()
root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root_dir/scripts/lib/release.sh"

# Packages for building, testing and the demo, by the same names on Debian 12 and 13
# (libclang-rt-dev is the runtime of each release's default clang).
packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libmariadb-dev mariadb-server mariadb-client
    libgtest-dev
    xvfb xauth x11-utils xdotool openbox imagemagick fonts-wine
    qt6-base-private-dev libxcb1-dev
    time clang-format clang libclang-rt-dev
    dpkg-dev fakeroot lintian scdoc man-db groff-base desktop-file-utils appstream systemd
    galera-4 mariadb-backup socat iproute2 openssl
)

install_missing() {
    require_known_release
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

build() {
    cmake -S "$root_dir" -B "$root_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root_dir/build" -j"$(nproc)"
}

free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

# start_mariadb DIR: a server of our own in DIR, on 127.0.0.1 at a free port.
# Sets mariadb_port, mariadb_socket and mariadb_pid; mysql_admin runs the client as root.
start_mariadb() {
    local dir=$1 user_opt=()
    [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
    mkdir -p "$dir/data"
    mariadb-install-db --no-defaults --datadir="$dir/data" "${user_opt[@]}" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
        { cat "$dir/install.log" >&2; return 1; }
    mariadb_port=$(free_port)
    mariadb_socket=$dir/mariadb.sock
    # The caller's options come last, so that they win over these.
    /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" "${user_opt[@]}" \
        --bind-address=127.0.0.1 --port="$mariadb_port" --socket="$mariadb_socket" \
        --pid-file="$dir/mariadb.pid" --log-error="$dir/error.log" --skip-name-resolve \
        --innodb-buffer-pool-size=64M --skip-log-bin "${mariadb_extra_options[@]}" >/dev/null 2>&1 &
    mariadb_pid=$!
    local i
    for i in $(seq 1 300); do
        mysql_admin -e 'select 1' >/dev/null 2>&1 && return 0
        kill -0 "$mariadb_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "The MariaDB server did not start:" >&2
    cat "$dir/error.log" >&2
    return 1
}

mysql_admin() {
    # No TLS over the socket: a server may have none (MariaDB 11.8's client insists on it by
    # default), and the socket is the local machine's own.
    mariadb --no-defaults --skip-ssl --socket="$mariadb_socket" -uroot "$@"
}

stop_mariadb() {
    [ -n "${mariadb_pid:-}" ] || return 0
    kill "$mariadb_pid" 2>/dev/null || true
    # A server a test has stopped takes the signal once it runs again.
    kill -CONT "$mariadb_pid" 2>/dev/null || true
    wait "$mariadb_pid" 2>/dev/null || true
    mariadb_pid=
}
