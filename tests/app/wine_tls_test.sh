#!/usr/bin/env bash
# The Windows program with TLS=required under Wine, against a server without TLS and one with a
# certificate made here and require_secure_transport on.  The libmySQL50.dll of the Windows
# build (Connector/C with Schannel) cannot carry TLS through the program's non-blocking calls:
# the run ends before it connects and says why, so that nothing travels in the clear.
#
#   wine_tls_test.sh VYCISTI.EXE
#
# libmySQL50.dll is taken from beside the executable.  WINEPREFIX, where set to a prepared
# prefix, is used; otherwise the test makes one of its own.  Exits 77 where a tool is missing.
set -uo pipefail
source "$(dirname "$0")/wine_prelude.sh" "$1" wine-tls openssl
wine_prefix

# A CA and a certificate for 127.0.0.1 signed by it.
certs=$work/tls
mkdir -p "$certs"
{
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=vycisti test CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$certs/ca-key.pem" -out "$certs/ca.pem" &&
        printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$certs/server.ext" &&
        openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$certs/server-key.pem" -out "$certs/server.csr" &&
        openssl x509 -req -days 30 -in "$certs/server.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca-key.pem" \
            -set_serial 2 -extfile "$certs/server.ext" -out "$certs/server-cert.pem"
} >"$work/openssl.log" 2>&1 || { echo "FAIL: openssl"; cat "$work/openssl.log"; exit 1; }

program=$work/program

# server NAME [OPTION...]: a fresh server with the program's database, login and rows, and the
# program's settings asking for TLS there.
server() {
    local name=$1
    shift
    sales_server "$work/$name" "$@"
    sql "insert into kuchyne (datum, stul, nazev) values (now() - interval 30 day, '1', 'x'), (now(), '1', 'x');
        insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 1, 'x');"
    install_program "$program" ConnectTimeout=20 TLS=required
}
rows() { sql "select (select count(*) from kuchyne), (select count(*) from uctenkynakl)" | tr '\t' ' '; }

# The Schannel build of Connector/C bypasses its TLS layer in the non-blocking calls through
# which the program bounds and cancels its statements (the login then fails with "Lost
# connection ... reading authorization packet"): TLS ends the run before any connection, and
# says why, whatever the server offers.
for kind in plain tls; do
    echo "== TLS=required against a server $([ $kind = tls ] && echo "that requires secure transport" || echo "without TLS")"
    if [ $kind = tls ]; then
        server tls --ssl-ca="$certs/ca.pem" --ssl-cert="$certs/server-cert.pem" --ssl-key="$certs/server-key.pem" \
            --require-secure-transport=ON
    else
        server plain
    fi
    run "$program" -v
    [ "$status" -eq 2 ] && pass "the run fails" || fail "status $status; stdout: $out; stderr: $err"
    [[ $err == "vycisti: TLS in [MySql] cannot be used with this client library: its TLS (Schannel) does not work in the non-blocking calls"* ]] &&
        pass "the message says why" || fail "message: $err"
    [ "$(rows)" == "2 1" ] && pass "nothing deleted" || fail "rows: $(rows)"
    logins=$(sql "select count(*) from mysql.general_log where user_host like '%kasa%'")
    [ "$logins" == "0" ] && pass "no login reached the server" || fail "$logins log rows of the program"
done

finish
