#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   ./build.sh run    install what is missing, build, start mailhost
#   ./build.sh test   install what is missing, build, run the tests
#   ./build.sh build  install what is missing, build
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
    libphp8.2-embed php8.2-dev
    libgmime-3.0-dev
    mariadb-server
    xvfb xauth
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

# Registers the add-in libraries that are built, so that mailhost loads them.
register_addins() {
    local lib
    for lib in "$BUILD_DIR"/lib/Quillmere.so "$BUILD_DIR"/lib/Tallowdeck.so; do
        if [ -f "$lib" ]; then
            "$BUILD_DIR/bin/mailhost" --register "$lib" >/dev/null || echo "Could not register $lib" >&2
        fi
    done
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
    run)
        install_packages
        build
        if [ -x "$BUILD_DIR/bin/mailhost" ]; then
            register_addins
            exec "$BUILD_DIR/bin/mailhost" "$@"
        fi
        echo "mailhost is not built yet: the application does not exist in this version."
        exit 0
        ;;
    *)
        echo "usage: $0 run|test|build" >&2
        exit 2
        ;;
esac
