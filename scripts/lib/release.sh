# The Debian release this machine runs, and the archive its own apt sources fetch from.
# shellcheck shell=bash

# The releases the scripts know, by codename.
known_releases="bookworm (Debian 12) and trixie (Debian 13)"

# release_codename: the codename in /etc/os-release (bookworm, trixie, ...).
release_codename() {
    (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# require_known_release: stops with a plain message on a system the scripts have no package
# names for, instead of failing half way through apt-get.
require_known_release() {
    local codename
    codename=$(release_codename)
    case $codename in
    bookworm | trixie) ;;
    *)
        echo "$(basename "$0"): this system is ${codename:-not a Debian release} (/etc/os-release);" \
            "the scripts know Debian $known_releases" >&2
        exit 1
        ;;
    esac
}

# apt_source_files: the machine's apt sources, in the order apt reads them.
apt_source_files() {
    local f
    [ -f /etc/apt/sources.list ] && echo /etc/apt/sources.list
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && echo "$f"
    done
    return 0
}

# apt_archive_uri SUITE: the first address of the machine's own apt sources that serves SUITE
# with packages (a "deb" entry), in either format: one-line entries in *.list and deb822
# stanzas in *.sources.  Prints nothing where none does.
apt_archive_uri() {
    local suite=$1 f
    while read -r f; do
        case $f in
        *.sources)
            # Stanzas are separated by blank lines; a field may not repeat within one.
            awk -v suite="$suite" '
                function flush() {
                    if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no" && uris != "") {
                        split(uris, u, " "); print u[1]; found = 1; exit
                    }
                    types = suites = uris = ""; enabled = "yes"
                }
                BEGIN { enabled = "yes" }
                /^[[:space:]]*#/ { next }
                /^[[:space:]]*$/ { flush(); next }
                /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
                /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
                /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
                /^Enabled:/ { sub(/^Enabled:[[:space:]]*/, ""); enabled = tolower($0) }
                END { if (!found) flush() }
            ' "$f"
            ;;
        *)
            # deb [options] URI SUITE COMPONENT...
            awk -v suite="$suite" '
                $1 == "deb" {
                    i = 2
                    if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == suite) { print $i; exit }
                }
            ' "$f"
            ;;
        esac
    done < <(apt_source_files) | head -n 1 | sed 's|/*$||'
}

# debian_archive CODENAME: the address of Debian's archive for the machine's release, taken
# from its own apt sources, as ARCHIVE and SECURITY (the latter may be empty).  Stops with a
# message naming the files it read when there is none.
debian_archive() {
    local codename=$1
    archive=$(apt_archive_uri "$codename")
    security=$(apt_archive_uri "$codename-security")
    if [ -z "$archive" ]; then
        echo "$(basename "$0"): no Debian archive for $codename in this machine's apt sources" \
            "($(apt_source_files | tr '\n' ' ' | sed 's/ $//')); add a \"deb\" entry for" \
            "$codename there" >&2
        return 1
    fi
}
