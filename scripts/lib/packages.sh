# Installing Debian packages (scripts/lib.sh sources this):
#
#   install_packages [apt option...] package...
#                                    installs them, as root or with sudo

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# install_packages [apt option...] package... : installs the packages with
# apt, as root or through sudo, waiting for apt's lock when another install
# holds it. Options such as --no-install-recommends go to apt-get install.
install_packages() {
    as_root apt-get -o DPkg::Lock::Timeout=300 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 \
        install -y -qq "$@" >/dev/null
}
