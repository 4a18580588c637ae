# Sourced by the setup scripts: install_missing [BEFORE] -- PACKAGE... installs those of the
# Debian packages that are missing, running the command BEFORE first where any are; fails
# if that fails.
install_missing() {
    local before=()
    while [ "$1" != "--" ]; do before+=("$1"); shift; done
    shift
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "Installing: ${missing[*]}"
    { [ ${#before[@]} -eq 0 ] || "${before[@]}"; } &&
        apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" ||
        { echo "Installing the packages failed."; exit 1; }
}
