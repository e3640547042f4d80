#!/usr/bin/env bash
# The Windows program with TLS=required under Wine, through the libmySQL50.dll of the Windows
# build (Connector/C with Schannel, whose TLS works only in the library's blocking calls): against
# a server without TLS, and against one with a certificate made here and require_secure_transport
# on, where it runs encrypted; there its time limit cancels a statement that waits for a lock, and
# a server that stops answering altogether is left after the bounds of the cancel.
#
#   wine_tls_test.sh VYCISTI.EXE
#
# libmySQL50.dll is taken from beside the executable.  WINEPREFIX, where set to a prepared
# prefix, is used; otherwise the test makes one of its own.  Exits 77 where a tool is missing.
set -uo pipefail
source "$(dirname "$0")/wine_prelude.sh" "$1" wine-tls openssl
wine_prefix

# A CA and a certificate for the name localhost signed by it.
certs=$work/tls
mkdir -p "$certs"
{
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=vycisti test CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$certs/ca-key.pem" -out "$certs/ca.pem" &&
        printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$certs/server.ext" &&
        openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$certs/server-key.pem" -out "$certs/server.csr" &&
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
# The program's statements in the server's general log, one a line.
statements() {
    sql "select argument from mysql.general_log where command_type = 'Query' and user_host like 'kasa%'"
}

echo "== TLS=required against a server without TLS"
server plain --skip-ssl
run "$program" -v
expect_status 2 "the run fails"
[[ $err == "vycisti: SQL Error: the server on '127.0.0.1:$mariadb_port' offers no TLS, and the settings ask for an encrypted connection"* ]] &&
    pass "the message says why" || fail "message: $err"
[ "$(rows)" == "2 1" ] && pass "nothing deleted" || fail "rows: $(rows)"
[ -z "$(statements)" ] && pass "no statement reached the server" || fail "statements: $(statements)"

echo "== TLS=required against a server that requires secure transport"
server tls --ssl-ca="$certs/ca.pem" --ssl-cert="$certs/server-cert.pem" --ssl-key="$certs/server-key.pem" \
    --require-secure-transport=ON
run "$program" -v
expect_status 0 "the run"
[[ $out =~ connection:\ encrypted\ \(TLSv1\.[23]\)$ ]] && pass "-v says the connection was encrypted" ||
    fail "stdout: $out; stderr: $err"
[ "$(rows)" == "1 0" ] && pass "the old kitchen row and the table are gone" || fail "rows: $(rows)"
[ "$(statements | wc -l)" -eq 3 ] && pass "three statements" || fail "statements: $(statements)"

# verified: the machine's Trusted Root store counts (Wine's chain engine cannot take a CA file),
# and the certificate must be made out to the host as IP writes it.
verified() {
    install_program "$program" ConnectTimeout=20 TLS=verified
    sed -i "s/^IP=.*/IP=$1\r/" "$program/vycisti.INI"
    run "$program" -v
}
# Connector/C 3.4 checks neither the chain (without a CA file) nor the name of a server on the
# loopback address, which is all a test can reach: its refusals are then not to be had here.
library=$(strings "$build_dir/libmySQL50.dll" | grep -m1 -E '^3\.[0-9]+\.[0-9]+$')
loopback_checked=1
[[ $library == 3.[0-3].* ]] || loopback_checked=0
echo "== TLS=verified (Connector/C $library)"
sql "insert into kuchyne (datum, stul, nazev) values (now() - interval 30 day, '1', 'x')"
if ((loopback_checked)); then
    verified localhost
    expect_status 2 "a CA the machine does not trust"
    [[ $err == "vycisti: SQL Error: the certificate of the server on 'localhost:$mariadb_port' is not signed by a CA this system trusts ("* ]] &&
        pass "the message says so" || fail "message: $err"
else
    echo "skip: a CA the machine does not trust, and another name: Connector/C $library does not check them on the loopback address"
fi
if "$wine" "$build_dir/rootstore.exe" add "$certs/ca.pem"; then
    if ((loopback_checked)); then
        verified 127.0.0.1
        expect_status 2 "a certificate made out to another name"
        [[ $err == "vycisti: SQL Error: the certificate of the server on '127.0.0.1:$mariadb_port' is not made out to the name '127.0.0.1' ("* ]] &&
            pass "the message says so" || fail "message: $err"
        [ "$(rows)" == "2 0" ] && pass "nothing deleted" || fail "rows: $(rows)"
    fi
    verified localhost
    expect_status 0 "the CA trusted and the name matched"
    [[ $out =~ connection:\ encrypted\ \(TLSv1\.[23]\)$ ]] && pass "-v says the connection was encrypted" ||
        fail "stdout: $out; stderr: $err"
    [ "$(rows)" == "1 0" ] && pass "the old kitchen row is gone" || fail "rows: $(rows)"
    # The prefix may be the test stage's, shared: the CA goes again where Wine lets it.
    "$wine" "$build_dir/rootstore.exe" remove "$certs/ca.pem" || echo "note: the CA stays in this prefix's store"
else
    fail "the CA could not be put in the machine's Trusted Root store"
fi
install_program "$program" ConnectTimeout=20 TLS=required

# A session of the test's own holds the table while the program's delete waits for it.
hold_table() {
    sql "insert into kuchyne (datum, stul, nazev) values (now() - interval 30 day, '1', 'x')"
    mysql_admin prodej -e "lock tables kuchyne write; do sleep($1); unlock tables" >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 100); do
        [ "$(sql "select count(*) from information_schema.processlist where info like 'do sleep%'")" = 1 ] && return
        sleep 0.1
    done
    fail "the table was not locked"
}
# waiting_delete: the program's delete is waiting on the server, within 30 s.
waiting_delete() {
    for _ in $(seq 300); do
        [ "$(sql "select count(*) from information_schema.processlist where info like 'DELETE%'")" = 1 ] && return 0
        sleep 0.1
    done
    return 1
}

echo "== --timeout cancels the waiting statement over a second encrypted connection"
hold_table 20
run "$program" --timeout=3 --no-window
expect_status 2 "the run"
expect_text "$err" "vycisti: the run was cancelled after its time limit of 3 seconds (--timeout): the statement in progress was cancelled on the server." "the message"
kills=$(sql "select count(*) from mysql.general_log where command_type = 'Query' and argument like 'KILL QUERY%' and user_host like 'kasa%'")
[ "$kills" = 1 ] && pass "one KILL QUERY, over a session the server let in (encrypted)" || fail "$kills kills"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
sql "unlock tables" >/dev/null 2>&1

echo "== a server that stops answering while the statement waits"
hold_table 60
began=$SECONDS
(cd "$program" && exec timeout 120 "$wine" "$program/vycisti.exe" --timeout=3 --no-window >"$work/out" 2>"$work/err") &
run_pid=$!
if waiting_delete; then
    kill -STOP "$mariadb_pid"
    wait "$run_pid"
    status=$?
    took=$((SECONDS - began))
    kill -CONT "$mariadb_pid"
    err=$(tr -d '\r' <"$work/err")
    expect_status 2 "the run"
    [[ $err == "vycisti: the run was cancelled after its time limit of 3 seconds (--timeout), but the statement in progress could not be cancelled (SQL Error: "*"): it may still complete on the server." ]] &&
        pass "the message says the statement may still complete" || fail "message: $err"
    # The time limit, the cancel's own connection (5 s), 5 s more for the statement.
    ((took >= 13 && took < 60)) && pass "left after ${took} s" || fail "the run took ${took} s"
else
    fail "the program's delete never waited on the server"
    kill -CONT "$mariadb_pid"
    wait "$run_pid"
fi
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

finish
