#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   ./build.sh run    install what is missing, build, start mailhost
#   ./build.sh test   install what is missing, build, run the tests
#   ./build.sh build  install what is missing, build
#   ./build.sh local-db   start only the local MariaDB for Tallowdeck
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
start_local_mariadb() {
    local dir="${XDG_DATA_HOME:-$HOME/.local/share}/Brindlecove/Tallowdeck/mariadb"
    local sock="$dir/mysqld.sock" pidfile="$dir/mysqld.pid" portfile="$dir/port"
    local server install as_user=() port
    server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
    install=$(command -v mariadb-install-db || echo /usr/bin/mariadb-install-db)
    if [ ! -x "$server" ] || [ ! -x "$install" ]; then
        echo "Local MariaDB not started: mariadb-server is not installed." >&2
        return 1
    fi
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null && [ -S "$sock" ]; then
        echo "Local MariaDB for Tallowdeck is running on 127.0.0.1:$(cat "$portfile" 2>/dev/null) (socket $sock)."
        prepare_local_mariadb "$dir" "$sock"
        return
    fi
    [ "$(id -u)" -eq 0 ] && as_user=(--user=root)
    mkdir -p "$dir/tmp" && chmod 700 "$dir" || { echo "Local MariaDB not started: cannot make $dir" >&2; return 1; }
    if [ ! -d "$dir/data/mysql" ]; then
        if ! "$install" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --skip-test-db "${as_user[@]}" >"$dir/install.log" 2>&1; then
            echo "Local MariaDB not started: mariadb-install-db failed (see $dir/install.log)." >&2
            return 1
        fi
    fi
    port=$(cat "$portfile" 2>/dev/null || true)
    if [ -z "$port" ]; then
        # The first free port from 3306 on.
        for port in $(seq 3306 3399); do
            (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
        done
        echo "$port" >"$portfile"
    fi
    rm -f "$sock"
    local init=()
    if [ ! -f "$dir/prepared" ]; then
        write_prepare_sql "$dir/prepare.sql"
        init=(--init-file="$dir/prepare.sql")
    fi
    setsid "$server" --no-defaults --datadir="$dir/data" --socket="$sock" --pid-file="$pidfile" --tmpdir="$dir/tmp" \
        --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --log-error="$dir/server.log" \
        "${init[@]}" "${as_user[@]}" </dev/null >/dev/null 2>&1 &
    local i
    for i in $(seq 1 60); do
        if [ -S "$sock" ]; then
            echo "Local MariaDB for Tallowdeck started on 127.0.0.1:$port (socket $sock)."
            prepare_local_mariadb "$dir" "$sock"
            return
        fi
        kill -0 $! 2>/dev/null || break
        sleep 0.5
    done
    echo "Local MariaDB did not start (see $dir/server.log)." >&2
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
        # Only the local MariaDB for Tallowdeck (as `run` starts it).
        start_local_mariadb
        ;;
    run)
        install_packages
        build
        register_addins
        start_local_mariadb || true
        exec "$BUILD_DIR/bin/mailhost" "$@"
        ;;
    *)
        echo "usage: $0 run|test|build|local-db" >&2
        exit 2
        ;;
esac
