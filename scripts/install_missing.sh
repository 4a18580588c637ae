# Sourced by the setup scripts: install_missing [BEFORE] -- PACKAGE... installs those of the
# Debian packages that are missing, running the command BEFORE first where any are; fails
# if that fails. Another package manager at work, as a runner's unattended upgrades at
# boot, holds apt's locks for a while: the install waits for dpkg's lock, and the update of
# the package lists, which has no such wait, is tried again; each for up to ten minutes.
lock_wait=600

update_package_lists() {
    local waited=0
    until apt-get update -qq; do
        [ "$waited" -lt "$lock_wait" ] || return 1
        echo "Updating the package lists failed; another package manager may hold them:" \
            "trying again in 10 s."
        sleep 10
        waited=$((waited + 10))
    done
}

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
        update_package_lists &&
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" \
            install -y -qq "${missing[@]}" ||
        { echo "Installing the packages failed."; exit 1; }
}
