#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   ./build.sh run    install what is missing, build, start mailhost
#   ./build.sh test   install what is missing, build, run the tests
#   ./build.sh build  install what is missing, build
#   ./build.sh local-db   start only the local MariaDB for Tallowdeck
#   ./build.sh local-db stop   stop it
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

# Debian 12 packages the build, the tests and the running system need.
PACKAGES=(
    build-essential cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-mysql libgl-dev
    libqscintilla2-qt6-dev
    libsqlite3-dev
    libphp8.2-embed php8.2-dev php8.2-cli
    libgmime-3.0-dev
    mariadb-server libmariadb-dev
    xvfb xauth
    valgrind
    openssl
)

install_packages() {
    local missing=()
    local p
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "These Debian packages are missing. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

build() {
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-$(nproc)}"
}

# Registers the add-in libraries, so that mailhost loads them.
register_addins() {
    local lib
    for lib in "$BUILD_DIR"/lib/Quillmere.so "$BUILD_DIR"/lib/Tallowdeck.so; do
        "$BUILD_DIR/bin/mailhost" --register "$lib" >/dev/null || echo "Could not register $lib" >&2
    done
}

# A local MariaDB server for Tallowdeck: data, socket and port under the user's data folder,
# listening on loopback only. Started only when it is not running yet; a failure is reported
# and the caller goes on. On its first start it gets the database `mail` with a table `mails`
# for uploads and an account for the user's own login through the socket (unix_socket
# authentication, no password): Tallowdeck connects to "localhost" with that login.
# The socket and the port it uses are written into the data folder's files `socket` and `port`.
local_mariadb_dir() {
    echo "${XDG_DATA_HOME:-$HOME/.local/share}/Brindlecove/Tallowdeck/mariadb"
}

# The server's socket: in the data folder when the path fits the 107 bytes a Unix socket path
# may have, else in a private folder of the user's under /tmp (which, unlike $XDG_RUNTIME_DIR,
# outlives the login, as the server does), named after the data folder.
local_mariadb_socket() {
    local dir=$1 private
    if [ "$(printf %s "$dir/mysqld.sock" | wc -c)" -le 107 ]; then
        echo "$dir/mysqld.sock"
        return
    fi
    private="/tmp/tallowdeck-$(id -u)"
    mkdir -m 700 "$private" 2>/dev/null || true
    if [ -L "$private" ] || [ ! -d "$private" ] || [ ! -O "$private" ] || ! chmod 700 "$private"; then
        echo "Local MariaDB not started: $private is not a folder of your own." >&2
        return 1
    fi
    echo "$private/$(printf %s "$dir" | sha1sum | cut -c1-16).sock"
}

# The process id of the server of data folder `dir` when it runs (by its pid file); fails otherwise.
local_mariadb_pid() {
    local dir=$1 pid args
    pid=$(cat "$dir/mysqld.pid" 2>/dev/null) || return 1
    [ -n "$pid" ] && args=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
    grep -qxF -- "--datadir=$dir/data" <<<"$args" || return 1
    echo "$pid"
}

# Stops the server of data folder `dir`, if it runs, and waits until it has gone.
stop_local_mariadb() {
    local dir=$1 pid i
    pid=$(local_mariadb_pid "$dir") || { echo "The local MariaDB for Tallowdeck is not running."; return 0; }
    kill "$pid" 2>/dev/null || true
    for i in $(seq 1 120); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "Local MariaDB for Tallowdeck stopped."
            return 0
        fi
        sleep 0.5
    done
    echo "The local MariaDB (process $pid) did not stop in 60 s: killed." >&2
    kill -9 "$pid" 2>/dev/null || true
}

# The first port from 3306 on that nobody listens on, other than the ports given.
free_local_port() {
    local port
    for port in $(seq 3306 3399); do
        case " $* " in *" $port "*) continue ;; esac
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
    return 1
}

start_local_mariadb() {
    local dir sock pidfile portfile
    dir=$(local_mariadb_dir)
    pidfile="$dir/mysqld.pid" portfile="$dir/port"
    local server install as_user=() port pid
    server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
    install=$(command -v mariadb-install-db || echo /usr/bin/mariadb-install-db)
    if [ ! -x "$server" ] || [ ! -x "$install" ]; then
        echo "Local MariaDB not started: mariadb-server is not installed." >&2
        return 1
    fi
    sock=$(local_mariadb_socket "$dir") || return 1
    if pid=$(local_mariadb_pid "$dir"); then
        if [ -S "$sock" ]; then
            echo "Local MariaDB for Tallowdeck is running on 127.0.0.1:$(cat "$portfile" 2>/dev/null) (socket $sock)."
            prepare_local_mariadb "$dir" "$sock"
            return
        fi
        # Running without its socket, nobody reaches it: it is started again.
        echo "Stopping the local MariaDB (process $pid), whose socket $sock is gone."
        stop_local_mariadb "$dir"
    fi
    [ "$(id -u)" -eq 0 ] && as_user=(--user=root)
    mkdir -p "$dir/tmp" && chmod 700 "$dir" || { echo "Local MariaDB not started: cannot make $dir" >&2; return 1; }
    if [ ! -d "$dir/data/mysql" ]; then
        if ! "$install" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --skip-test-db "${as_user[@]}" >"$dir/install.log" 2>&1; then
            echo "Local MariaDB not started: mariadb-install-db failed (see $dir/install.log)." >&2
            return 1
        fi
    fi
    local init=()
    if [ ! -f "$dir/prepared" ]; then
        write_prepare_sql "$dir/prepare.sql"
        init=(--init-file="$dir/prepare.sql")
    fi
    echo "$sock" >"$dir/socket"
    # The port it had before, else the first free one from 3306 on. Another program may take
    # that port before the server binds it: then the next free one is tried.
    port=$(cat "$portfile" 2>/dev/null || true)
    local tried=() attempt log="$dir/server.log" logged i
    for attempt in 1 2 3 4 5; do
        [ -n "$port" ] || port=$(free_local_port "${tried[@]}") || break
        tried+=("$port")
        rm -f "$sock"
        logged=$(stat -c %s "$log" 2>/dev/null || echo 0)
        setsid "$server" --no-defaults --datadir="$dir/data" --socket="$sock" --pid-file="$pidfile" --tmpdir="$dir/tmp" \
            --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --log-error="$log" \
            "${init[@]}" "${as_user[@]}" </dev/null >/dev/null 2>&1 &
        pid=$!
        for i in $(seq 1 240); do
            if [ -S "$sock" ]; then
                echo "$port" >"$portfile"
                echo "Local MariaDB for Tallowdeck started on 127.0.0.1:$port (socket $sock)."
                prepare_local_mariadb "$dir" "$sock"
                return
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        kill -0 "$pid" 2>/dev/null && break
        # Only a port taken meanwhile is tried again.
        logged=$(tail -c +"$((logged + 1))" "$log" 2>/dev/null || true)
        grep -q "Address already in use" <<<"$logged" || break
        port=
    done
    echo "Local MariaDB did not start (see $log)." >&2
    return 1
}

# The first start's statements, which the server runs itself (--init-file), whatever accounts
# it has: the database and table an upload can use at once, and the socket account of the
# user's login.
write_prepare_sql() {
    local file=$1 login quoted
    login=$(id -un)
    # The login as an SQL string: backslashes and quotes doubled.
    quoted=${login//\\/\\\\}
    quoted=${quoted//\'/\'\'}
    cat >"$file" <<SQL
CREATE DATABASE IF NOT EXISTS mail CHARACTER SET utf8mb4;
CREATE TABLE IF NOT EXISTS mail.mails (
    id INT AUTO_INCREMENT PRIMARY KEY,
    sender VARCHAR(255),
    subject TEXT,
    sent DATETIME NULL,
    received DATETIME NULL,
    body LONGTEXT,
    message LONGBLOB
) CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS '$quoted'@'localhost' IDENTIFIED VIA unix_socket;
GRANT ALL PRIVILEGES ON mail.* TO '$quoted'@'localhost';
SQL
}

# Checks that the user's login reaches the table through the socket, and remembers it.
prepare_local_mariadb() {
    local dir=$1 sock=$2 client login
    [ -f "$dir/prepared" ] && return 0
    client=$(command -v mariadb || echo /usr/bin/mariadb)
    login=$(id -un)
    if "$client" --no-defaults --socket="$sock" --user="$login" \
        -e "SELECT COUNT(*) FROM mail.mails" >"$dir/prepare.log" 2>&1; then
        touch "$dir/prepared"
        rm -f "$dir/prepare.sql"
        echo "Database 'mail' with table 'mails' is ready for $login (server localhost, no password)."
    else
        echo "The local database is not ready for $login (see $dir/prepare.log and $dir/server.log)." >&2
        return 1
    fi
}

cmd=${1:-run}
shift || true
case "$cmd" in
    build)
        install_packages
        build
        ;;
    test)
        install_packages
        build
        cd "$BUILD_DIR"
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" "$@"
        ;;
    local-db)
        # Only the local MariaDB for Tallowdeck (as `run` starts it); `local-db stop` stops it.
        if [ "${1:-}" = stop ]; then
            stop_local_mariadb "$(local_mariadb_dir)"
        else
            start_local_mariadb
        fi
        ;;
    run)
        install_packages
        build
        register_addins
        start_local_mariadb || true
        exec "$BUILD_DIR/bin/mailhost" "$@"
        ;;
    *)
        echo "usage: $0 run|test|build|local-db [stop]" >&2
        exit 2
        ;;
esac
