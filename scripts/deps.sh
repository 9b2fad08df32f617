# Sourced by the set-up scripts: installs the Debian packages a command needs when they are
# missing (as root, with apt-get), or says which to install.
need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        echo "Installing: ${missing[*]}"
        if [ -z "${MELODEX_APT_UPDATED:-}" ]; then
            apt-get update -qq
            export MELODEX_APT_UPDATED=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Melodex needs these packages; please install them first:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

BUILD_PACKAGES=(g++ cmake make pkg-config libncurses-dev libutf8proc-dev libtag1-dev libsqlite3-dev)
# The encoders make the tests' audio files of every format.
TEST_PACKAGES=(libgtest-dev libgmock-dev libvterm-dev chromium man-db groff-base python3 flac
    vorbis-tools opus-tools sox ffmpeg lame wavpack)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
