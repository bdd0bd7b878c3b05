# Sourced by the scripts: require_packages NAME... installs the Debian packages that are missing
# when run as root; otherwise it names them with the apt-get line to run and exits with 1.
# require_i386_architecture adds the i386 architecture (for packages named NAME:i386) the same
# way.
require_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  else
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

require_i386_architecture() {
  [ "$(dpkg --print-architecture)" = i386 ] && return 0
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  if [ "$(id -u)" = 0 ]; then
    dpkg --add-architecture i386
  else
    echo "the i386 architecture is missing" >&2
    echo "add it with: sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
    exit 1
  fi
}
