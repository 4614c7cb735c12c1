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

# Configures and builds a tree, or one target of it; output only on failure. The options that
# configured a tree are kept beside it: a tree made with other options is configured afresh,
# so that nothing of the old ones stays behind in its cache.
# kovra_build [--target <target>] <build-dir> <cmake options...>
kovra_build() {
  local target=()
  if [ "$1" = --target ]; then
    target=(--target "$2")
    shift 2
  fi
  local dir="$1"
  shift
  local log="$dir/.kovra-build.log"
  local stamp="$dir/.kovra-options"
  local options
  options="$(printf '%s\n' "$@")"
  mkdir -p "$dir"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$options" ]; then
    rm -f "$stamp"
    if ! cmake --fresh -S "$KOVRA_ROOT" -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
      cat "$log" >&2
      return 1
    fi
    printf '%s\n' "$options" >"$stamp"
  fi
  if ! cmake --build "$dir" "${target[@]}" -- --quiet >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}
