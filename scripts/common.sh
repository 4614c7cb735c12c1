# Shared by the scripts in this folder; sourced, not run.
set -euo pipefail

KOVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs the Debian packages that are not installed yet; silent when all are there.
kovra_ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

KOVRA_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libssl-dev libfmt-dev libcurl4-openssl-dev libidn2-dev)
KOVRA_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
                     zlib1g-dev zenity xvfb xauth xdotool chromium)

# Configures (once) and builds a tree; output only on failure.
# kovra_build <build-dir> <cmake options...>
kovra_build() {
  local dir="$1"
  shift
  local log="$dir/.kovra-build.log"
  mkdir -p "$dir"
  if [ ! -f "$dir/build.ninja" ]; then
    if ! cmake -S "$KOVRA_ROOT" -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
      cat "$log" >&2
      return 1
    fi
  fi
  if ! cmake --build "$dir" -- --quiet >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}
