# Shared by ./run and ./test: install what is missing, configure, build.
# Sourced, not run; uses HLD_ROOT.

HLD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libbenchmark-dev libtiff-dev
              fontconfig clang libclang-rt-14-dev clang-format xvfb openbox x11-utils
              libaravis-dev libusb-1.0-0-dev)
# What only the tests need: the foreign reader of the recordings (tests/cli).
HLD_TEST_PACKAGES=(python3-tifffile)
# What tools/check-deb needs besides: CPack's dependency lookup, the ELF check, the checker.
HLD_PACKAGING_PACKAGES=(dpkg-dev file lintian)

# Build and test jobs: HLD_JOBS when set (to share a machine), else one per core.
hld_jobs() {
    echo "${HLD_JOBS:-$(nproc)}"
}

hld_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# hld_install_missing [package...]: HLD_PACKAGES, HLD_TEST_PACKAGES and the packages given.
hld_install_missing() {
    local missing=()
    local pkg
    for pkg in "${HLD_PACKAGES[@]}" "${HLD_TEST_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    # The Japanese captions need a CJK font.
    if ! command -v fc-list >/dev/null 2>&1 || [ -z "$(fc-list :lang=ja 2>/dev/null)" ]; then
        missing+=(fonts-ipafont-gothic)
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        hld_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        hld_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    fi
}

# hld_build <build-dir> [cmake options...]: configures and builds everything.
hld_build() {
    local dir=$1
    shift
    hld_build_target "$dir" all "$@"
}

# hld_build_target <build-dir> <target> [cmake options...]: configures and builds one target
# and what it needs.
hld_build_target() {
    local dir=$1 target=$2
    shift 2
    cmake -S "$HLD_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$(hld_jobs)" --target "$target"
}
