# Shared by ./run and ./test: install what is missing, configure, build.
# Sourced, not run; uses HLD_ROOT.

HLD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libbenchmark-dev
              fontconfig clang libclang-rt-14-dev libaravis-dev libusb-1.0-0-dev)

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

hld_install_missing() {
    local missing=()
    local pkg
    for pkg in "${HLD_PACKAGES[@]}"; do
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

# hld_build <build-dir> [cmake options...]
hld_build() {
    local dir=$1
    shift
    cmake -S "$HLD_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$(hld_jobs)"
}
