#!/bin/bash
# Runs one group of tarnalert command lines as a user would and compares the
# transcript (exit code, standard output, standard error) with
# expected/<group>.txt.
#
#   run.sh TOOL SOURCE_DIR WORK_DIR GROUP
#
# Every run has a private state directory, a fixed client name and UTC time.
# Detection times, which come from the clock, are masked as <TIME> and the
# work directory as <WORK>; parameter types in function names of code
# locations are written the way g++ spells them. Set TARNALERT_UPDATE_EXPECTED=1 to rewrite the
# expected transcript instead of comparing.
set -u
tool=$1 source_dir=$2 work=$3 group=$4
expected=$source_dir/tools/tests/expected/$group.txt
update=${TARNALERT_UPDATE_EXPECTED:-}

rm -rf "$work" && mkdir -p "$work/tmp" || exit 1
for name in $(env | sed -n 's/^\(TARNALERT_[A-Z_]*\)=.*/\1/p'); do unset "$name"; done
export TARNALERT_STATE_DIR=$work/state TARNALERT_CLIENT_NAME=test-client
export TARNALERT_LOG_LEVEL=10 TZ=UTC LC_ALL=C TMPDIR=$work/tmp
unset COLUMNS  # listings fit a terminal's width only where a test asks for one
# An empty settings file of the test's own: the machine's files take no part.
: >"$work/settings.conf" && chmod 600 "$work/settings.conf" || exit 1
export TARNALERT_SETTINGS_FILE=$work/settings.conf
cd "$source_dir" || exit 1
transcript=$work/transcript.txt
: >"$transcript"

mask() {
  sed -E -e "s|$work|<WORK>|g" \
    -e 's/[A-Z][a-z]{2} [A-Z][a-z]{2} +[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}/<TIME>/g' \
    -e 's/tarnalert-render-[A-Za-z0-9]{6}/tarnalert-render-XXXXXX/g' \
    -e 's/after [0-9]+ ms/after <N> ms/g' \
    -e 's/ over [0-9]+ s / over <N> s /g' \
    -e 's|/spool/[0-9]{8}T[0-9.]+Z-[0-9-]+\.alert|/spool/<NAME>.alert|g' \
    -e 's/[0-9]{16}-[0-9]+-[0-9]+\.mail/<NAME>.mail/g' \
    -e 's/[0-9]{8}T[0-9.]+Z-[0-9]+-[0-9]+-[0-9]+\.alert/<NAME>.alert/g' \
    -e 's/ pid="[0-9]+"/ pid="<PID>"/' \
    -e 's/"messageId": "[^"]+"/"messageId": "<ID>"/' \
    -e 's/^(NAME|<NAME>\.alert) +/\1  /' \
    -e '/^(NAME|<NAME>\.(alert|mail)) /s/  +/  /g' \
    -e 's/^(<NAME>\.(alert|mail)  [a-z]+  )[0-9]+[smhd]  /\1<AGE>  /' \
    -e '/^(SETTING|TARNALERT_[A-Z_]+) /s/  +/  /g' \
    -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/<ISOTIME>/g' \
    -e 's/^(tarnalert_[a-z_]+_timestamp_seconds) [1-9][0-9]+$/\1 <EPOCH>/' \
    -e 's/^tarnalert [0-9]+\.[0-9]+\.[0-9]+$/tarnalert <VERSION>/' \
    -e 's/: (Operation not permitted|Permission denied)/: <NOT PERMITTED>/' \
    -e 's/([A-Za-z_]) ([&*])([,)])/\1\2\3/g' | tr -d '\r'
}

# run ARGS...: runs the tool and appends what it did to the transcript. A
# run that does not end within a minute is killed (exit 124 or 137). With
# wrap set (wrap="flock FILE" run ...), the tool runs under that command.
run() {
  # shellcheck disable=SC2086
  timeout -k 5 60 ${wrap:-} "$tool" "$@" >"$work/out" 2>"$work/err"
  local code=$? line="\$ tarnalert" arg
  for arg in "$@"; do
    if [[ $arg =~ ^[A-Za-z0-9_./:=,+-]+$ ]]; then line+=" $arg"; else line+=" '$arg'"; fi
  done
  {
    echo "$line" | mask
    echo "[exit $code]"
    mask <"$work/out"
    if [ -s "$work/err" ]; then
      echo "[stderr]"
      mask <"$work/err"
    fi
    echo
  } >>"$transcript"
}

# quiet ARGS...: like run, but keeps only the exit code and standard error.
quiet() {
  timeout -k 5 60 "$tool" "$@" >/dev/null 2>"$work/err"
  local code=$?
  {
    echo "\$ tarnalert $*" | mask
    echo "[exit $code]"
    if [ -s "$work/err" ]; then
      echo "[stderr]"
      mask <"$work/err"
    fi
    echo
  } >>"$transcript"
}

# note TEXT...: a line of the test's own in the transcript.
note() { echo "# $*" >>"$transcript"; }

bad_xml=$work/not-xml.xml
printf 'this is not XML\n' >"$bad_xml"
audit_xml=$work/audit.xml
printf '<EvAlertExMessage>\n  <alertType>5</alertType>\n</EvAlertExMessage>\n' >"$audit_xml"
example=examples/alert_config.xml
problems=tools/tests/data/rule_problems.xml
warnings=tools/tests/data/check_warnings.xml

case $group in
  config)
    run config show
    run config check "$example"
    run config check "$problems"
    note "misspelt elements, a token in an attribute, an invalid address, a control character,"
    note "a template without a subject line"
    run config check "$warnings"
    run config check --strict "$warnings"
    run config check --format json "$warnings"
    run config check --strict examples/alert_config.xml
    printf '<GetAlertDetailForClientResp>\n  <alertDetails>\n    <AlertDetail>\n  </alertDetails>\n' \
      >"$work/unclosed.xml"
    run config check "$work/unclosed.xml"
    run config check --format json "$work/unclosed.xml"
    note "a missing file, and a file name that is not UTF-8, give one JSON object too"
    run config check --format json "$work/missing.xml"
    "$tool" config check --format json "$work/caf$(printf '\351').xml" >"$work/latin1.json"
    python3 -c 'import json, sys; print("file:", json.load(sys.stdin)["file"].rsplit("/", 1)[1])' \
      <"$work/latin1.json" >>"$transcript"
    run config check --format yaml "$example"
    run config install "$example"
    run config show
    run config show --format json
    run config install --quiet "$example"
    note "a rule with 101 recipients"
    {
      echo '<GetAlertDetailForClientResp><alertDetails><AlertDetail>'
      echo '<alert><alert><id>7</id><name>Many</name></alert><alertType><id>74</id></alertType></alert>'
      echo '<criteria><AlertCriteria><criteriaId>1</criteriaId></AlertCriteria></criteria>'
      echo '<notifMessages><AlertNotifMsg><notifType>1</notifType></AlertNotifMsg></notifMessages>'
      echo '<senderAddress>alerts@example.com</senderAddress><nonNebrixUsers>'
      for i in $(seq 101); do
        echo "<NTNonNebrixUser><emailAddress>user$i@example.com</emailAddress></NTNonNebrixUser>"
      done
      echo '</nonNebrixUsers></AlertDetail></alertDetails></GetAlertDetailForClientResp>'
    } >"$work/many.xml"
    run config check "$work/many.xml"
    note "names with wide and combining characters are aligned by display width"
    {
      echo '<GetAlertDetailForClientResp><alertDetails>'
      for name in "故障转移报告" "Cafe$(printf '\314\201') report" "Plain"; do
        echo "<AlertDetail><alert><alert><id>9</id><name>$name</name></alert></alert></AlertDetail>"
      done
      echo '</alertDetails></GetAlertDetailForClientResp>'
    } >"$work/wide.xml"
    run config install "$work/wide.xml"
    run config show
    note "names with a carriage return, an escape-like C1 control and a right-to-left override"
    printf '%s' '<GetAlertDetailForClientResp><tarnholdName>Site&#13;B</tarnholdName>' \
      '<alertDetails><AlertDetail><alert><alert><id>5</id><name>Evil&#13;name&#x9B;2J&#x202E;fdp.exe' \
      '</name></alert></alert></AlertDetail></alertDetails></GetAlertDetailForClientResp>' \
      >"$work/controls.xml"
    run config check "$work/controls.xml"
    run config install "$work/controls.xml"
    run config show
    run config show --format json
    ;;
  render)
    run config install "$example"
    cp "$TARNALERT_STATE_DIR/jobresults/alert_config.xml" "$work/installed.xml"
    run render --type 74 --criteria 1 --config "$example" --comment "Failover started by ops" \
      --comment "Disk sdb of nœud-7 is full" --html-out "$work/html"
    note "the HTML body written for rule 101"
    mask <"$work/html/rule-101.html" >>"$transcript"
    echo >>"$transcript"
    run render --type 74 --criteria 3 --status 2 --comment "Heartbeat lost on node-7"
    run render --type 74 --criteria 9 --config "$example"
    run render --type 74 --criteria 1 --config "$problems" --html-out "$work/html"
    note "an HTML body that is not a whole document is wrapped in one"
    mask <"$work/html/rule-204.html" >>"$transcript"
    echo >>"$transcript"
    note "a fixed detection time gives the same e-mail twice"
    for at in 2026-03-01T09:05:07Z 1772355907 "2026-03-01 10:05:07+01:00"; do
      "$tool" render --type 74 --criteria 1 --config "$example" --at "$at" >"$work/at-$at.txt"
      echo "--at $at: exit $?, $(grep -c 'Sun Mar  1 09:05:07 2026' "$work/at-$at.txt") lines with the time" \
        >>"$transcript"
    done
    "$tool" render --type 74 --criteria 1 --config "$example" --at 1772355907 >"$work/again.txt"
    cmp -s "$work/at-1772355907.txt" "$work/again.txt"
    note "the same output again: exit $?"
    run render --type 74 --criteria 1 --config "$example" --at yesterday
    run render --type 74 --criteria 1 --config "$example" --at 2026-13-01T00:00
    run render --type 74 --criteria 1 --config "$example" --at 1970-01-01T12:00Z
    run render --type 74 --criteria 1 --config "$example" --at 0
    note "a date alone is local midnight"
    TZ=CET-1 "$tool" render --type 74 --criteria 1 --config "$example" --at 2026-03-01 \
      >"$work/midnight.txt"
    note "--at 2026-03-01 (TZ=CET-1, an hour east of UTC): exit $?," \
      "$(grep -c 'Sat Feb 28 23:00:00 2026' "$work/midnight.txt") lines with the time in UTC"
    cmp -s "$work/installed.xml" "$TARNALERT_STATE_DIR/jobresults/alert_config.xml"
    note "installed configuration unchanged by the renders: exit $?"
    ;;
  send)
    run send --type 74 --criteria 1 --comment "Failover started by ops"
    run config install "$example"
    run send --type 74 --criteria 1 --comment "Failover started by ops"
    note "notifications in the debug log"
    grep -F '(828)' "$TARNALERT_STATE_DIR/log/tarnalert.log" | grep -o 'Alert \[[^]]*\]' \
      >>"$transcript"
    note "with TARNALERT_MAIL_URL=file://<WORK>/outbox"
    TARNALERT_MAIL_URL=file://$work/outbox run send --type 74 --criteria 1 --comment "Failover"
    ls "$work/outbox/new" | wc -l | sed 's/^/messages in the outbox: /' >>"$transcript"
    note "with TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none (nobody listens)"
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none \
      run send --type 74 --criteria 1 --comment "Failover"
    note "with TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=requried (mistyped)"
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=requried \
      run send --type 74 --criteria 3 --comment "Heartbeat lost"
    run outbox list
    run outbox list --format json
    note "with the same settings: not due yet, then every message now"
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none run outbox flush
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=requried run outbox flush --all
    note "with the setting mended: TARNALERT_MAIL_URL=file://<WORK>/mended"
    TARNALERT_MAIL_URL=file://$work/mended run outbox flush --all
    ls "$work/mended/new" | wc -l | sed 's/^/messages delivered by the flush: /' >>"$transcript"
    grep -h -E '^(From|To|Cc|Subject):' "$work"/mended/new/*.eml | sort >>"$transcript"
    run outbox list
    note "addresses as people write them, an invalid Cc and sender, with TARNALERT_MAIL_URL=file://<WORK>/people"
    sed -e 's|<emailAddress>backup-operations@example.com</emailAddress>|<emailAddress>Backup Operations \&lt;backup-operations@example.com\&gt;</emailAddress>|' \
      -e 's|<emailAddress>it-manager@example.com</emailAddress>|<emailAddress>it manager at example.com</emailAddress>|' \
      -e 's|<senderAddress>alerts@tarnhold.example.com</senderAddress>|<senderAddress>alerts at tarnhold</senderAddress>|' \
      "$example" >"$work/people.xml"
    run config install "$work/people.xml"
    TARNALERT_MAIL_URL=file://$work/people run send --type 74 --criteria 1 --comment "Failover"
    grep -h -E '^(From|To|Cc):' "$work"/people/new/*.eml | sort >>"$transcript"
    TARNALERT_MAIL_URL=file://$work/people run send --type 74 --criteria 1 --format json
    run config install "$example"
    run send --type 74 --criteria 9
    run send --type 5 --criteria 2 --status 3 --arg "backup of /srv/data" --arg 4711 \
      --comment "Job finished with warnings"
    note "the spooled alert"
    grep -E '<(alertType|criteria|status)>|<argument' "$TARNALERT_STATE_DIR"/spool/*.alert \
      >>"$transcript"
    touch "$work/not-a-directory"
    TARNALERT_SPOOL_DIR=$work/not-a-directory/spool run send --type 5 --criteria 2
    TARNALERT_SPOOL_DIR=$work/not-a-directory/spool run send --type 5 --criteria 2 --format json
    run spool list
    run spool show "$(ls "$TARNALERT_STATE_DIR/spool" | head -1)"
    run spool show no-such.alert
    run spool forward
    run spool forward --url http://server.example/alerts
    run spool forward --once --url https://127.0.0.1:1/alerts
    run spool forward --alertmanager ftp://alertmanager.example
    run spool forward --once --alertmanager http://127.0.0.1:1 --alertmanager http://127.0.0.1:2/
    run spool list
    run spool list --format json
    note "a spool directory others may write is refused, never listed as empty"
    mkdir "$work/open-spool" && chmod 0777 "$work/open-spool"
    TARNALERT_SPOOL_DIR=$work/open-spool run spool list
    note "a FIFO as the client key fails at once"
    mkfifo "$work/key.fifo" && echo "not a certificate" >"$work/cert.pem"
    export TARNALERT_SERVER_CERT=$work/cert.pem TARNALERT_SERVER_KEY=$work/key.fifo
    run spool forward --once --url https://127.0.0.1:1/alerts
    note "spool forward --watch with that key, then SIGTERM"
    # The last run's stderr holds the same line: empty it first, or the wait
    # below may end before this run has started.
    : >"$work/err"
    "$tool" spool forward --watch --url https://127.0.0.1:1/alerts >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 100); do [ -s "$work/err" ] && break; sleep 0.1; done
    kill -TERM "$pid"
    if timeout 20 tail --pid="$pid" -f /dev/null; then
      wait "$pid"
      note "ended after SIGTERM: exit $?"
    else
      kill -KILL "$pid"
      wait "$pid"
      note "still running 20 s after SIGTERM"
    fi
    mask <"$work/err" >>"$transcript"
    unset TARNALERT_SERVER_CERT TARNALERT_SERVER_KEY
    run status
    run status --format json
    TARNALERT_STATUS_MAX_WAIT=soon run status --format prometheus
    ;;
  mail)
    run mail test --to ops@example.com
    note "with TARNALERT_MAIL_URL=file://<WORK>/outbox"
    TARNALERT_MAIL_URL=file://$work/outbox run mail test --to 'Oncall Team <ops@example.com>' \
      --from 'Alert Robot <robot@example.com>' --subject 'Trying the relay' --html
    note "the message in the outbox, as a reader sees its structure"
    grep -h -E '^(From|To|Subject|Auto-Submitted|MIME-Version|Content-Type):' "$work"/outbox/new/*.eml \
      | sed -E 's/boundary="[^"]*"/boundary="<B>"/' >>"$transcript"
    ls "$work/outbox/tmp" | wc -l | sed 's/^/files left in tmp: /' >>"$transcript"
    note "with TARNALERT_MAIL_URL=file://<WORK>/outbox"
    TARNALERT_MAIL_URL=file://$work/outbox run mail test --to 'not an address'
    TARNALERT_MAIL_URL=file://$work/outbox run mail test --to ops@example.com --from 'no sender'
    note "with TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none (nobody listens)"
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none run mail test --to ops@example.com -v
    note "a try keeps nothing for a retry"
    run outbox list
    note "while another process holds flush.lock"
    mkdir -p -m 0700 "$TARNALERT_STATE_DIR/outbox"
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none \
      wrap="flock $TARNALERT_STATE_DIR/outbox/flush.lock" run outbox flush
    note "an outbox others may write is refused, never listed as empty"
    chmod 0777 "$TARNALERT_STATE_DIR/outbox"
    run outbox list
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none run outbox flush --all
    chmod 0700 "$TARNALERT_STATE_DIR/outbox"
    note "without a transport"
    run outbox flush
    note "with TARNALERT_MAIL_URL=ftp://mail.example"
    TARNALERT_MAIL_URL=ftp://mail.example run mail test --to ops@example.com
    note "with TARNALERT_MAIL_URL=smtp://mail.example TARNALERT_MAIL_TLS=sometimes"
    TARNALERT_MAIL_URL=smtp://mail.example TARNALERT_MAIL_TLS=sometimes \
      run mail test --to ops@example.com
    run outbox list
    run mail
    ;;
  demo)
    "$tool" demo >"$work/out" 2>"$work/err"
    note "tarnalert demo: exit $?, $(wc -c <"$work/err") bytes on stderr"
    sed -n '/^=== Sending a failover alert/,/^=== Sending a server-road alert/p' "$work/out" \
      | sed -E -e 's|/tmp/tarnalert-demo-[A-Za-z0-9]{6}|<DEMO>|g' -e 's/^Date: .*/Date: <DATE>/' \
        -e 's/<[A-Z0-9.]+@demo-client>/<ID@demo-client>/' -e 's|new/[0-9]+\.[A-Za-z0-9._-]+\.eml|new/<NAME>.eml|' \
        -e 's/boundary="[^"]*"/boundary="<B>"/' -e 's/^--=-[A-Za-z0-9+\/=_-]+/--<B>/' | mask >>"$transcript"
    ;;
  audit)
    run audit encode --type 5 --criteria 2 --status 3 --aux-number1 -7 --aux-number6 6 \
      --aux-number7 7 --aux-number8 8 --aux-number9 9 --aux-number10 10 --aux-number11 11 \
      --aux-number12 12 --aux-number13 -9223372036854775808 --aux-text14 "job 4711" \
      --aux-text15 "two
lines" --aux-text16 "caf$(printf '\303\251') & <tags>" --aux-number17 17 --default-status -1
    cp "$work/out" "$work/encoded.xml"
    run audit decode "$work/encoded.xml"
    run audit decode - <"$audit_xml"
    run audit decode "$example"
    run audit decode "$bad_xml"
    run audit decode "$work/missing.xml"
    note "a text XML cannot carry (a Latin-1 byte) travels in base64"
    run audit encode --type 5 --aux-text14 "caf$(printf '\351')"
    cp "$work/out" "$work/latin1.xml"
    run audit decode "$work/latin1.xml"
    ;;
  usage)
    run
    run --version
    run frobnicate
    run sned --type 74
    run config
    run config frob
    run config install
    run config check --bogus "$example"
    run send --type 74
    run send --type seventy --criteria 1
    run render --type 5 --criteria 1
    run audit encode --aux-number1 4294967296
    note "negative alert types and criteria, a leading zero (decimal, not octal), --version with more"
    run send --type -3 --criteria 1
    run render --type 74 --criteria -1
    run audit encode --criteria 010
    run --version extra
    run send --type 74 --criteria 1 --version
    note "empty and out-of-range values"
    run audit encode --aux-number6 99999999999999999999
    run audit encode --aux-number13 -9223372036854775809
    run send --type "" --criteria 2
    run render --type 74 --criteria 1 --config ""
    run render --type 74 --criteria 1 --config "$example" --html-out ""
    run config check ""
    run audit decode a.xml b.xml
    for command in send "config install" "config show" "config check" render "audit encode" "mail test" \
      "audit decode"; do
      # shellcheck disable=SC2086
      "$tool" $command --help >"$work/out" 2>"$work/err"
      note "tarnalert $command --help: exit $?, $(grep -c '^Usage:' "$work/out") usage line," \
        "$(wc -c <"$work/err") bytes on stderr"
    done
    ;;
  bad_files)
    for sub in install check; do
      run config $sub "$work/missing.xml"
      run config $sub "$bad_xml"
      run config $sub "$audit_xml"
      run config $sub "$work"
    done
    note "the job results directory cannot be created"
    touch "$work/not-a-directory"
    TARNALERT_JOB_RESULTS_DIR=$work/not-a-directory/jobresults run config install "$example"
    TARNALERT_JOB_RESULTS_DIR=$work/not-a-directory/jobresults run config install --verbose \
      "$example"
    # /sys refuses new directories to every user, root included; the
    # system's text differs between them and is masked.
    note "a state directory that cannot be created"
    TARNALERT_STATE_DIR=/sys/tarnalert-test/state run config install "$example"
    note "a home directory that does not exist and cannot be created"
    (unset TARNALERT_STATE_DIR XDG_STATE_HOME && HOME=/sys/tarnalert-test run config install \
      "$example")
    run config install --verbose "$bad_xml"
    run render --type 74 --criteria 1 --config "$bad_xml"
    run render --type 74 --criteria 1
    ;;
  settings)
    run settings
    mkdir -p "$work/config/tarnalert"
    {
      echo "# mail for the failover alerts"
      echo "TARNALERT_MAIL_URL=file://$work/outbox"
      echo 'TARNALERT_MAIL_FROM = "alerts@example.com"'
      echo "TARNALERT_LOG_LEVEL=3"
      echo "TARNALERT_MAIL_ULR=smtp://typo.example"
    } >"$work/config/tarnalert/settings.conf"
    note "the user's settings file, <WORK>/config/tarnalert/settings.conf:"
    mask <"$work/config/tarnalert/settings.conf" | sed 's/^/#   /' >>"$transcript"
    note "with XDG_CONFIG_HOME=<WORK>/config and no TARNALERT_SETTINGS_FILE"
    (unset TARNALERT_SETTINGS_FILE && XDG_CONFIG_HOME=$work/config run settings)
    note "the library takes the mail transport from the file"
    (unset TARNALERT_SETTINGS_FILE && XDG_CONFIG_HOME=$work/config \
      run mail test --to ops@example.com)
    ls "$work/outbox/new" | wc -l | sed 's|^|messages in <WORK>/outbox: |' >>"$transcript"
    note "the environment wins over the file"
    (unset TARNALERT_SETTINGS_FILE && XDG_CONFIG_HOME=$work/config \
      TARNALERT_MAIL_URL=file://$work/other run mail test --to ops@example.com)
    ls "$work/other/new" | wc -l | sed 's|^|messages in <WORK>/other: |' >>"$transcript"
    printf 'TARNALERT_SERVER_URL=https://ops:hunter2@server.example/alerts\n' >"$work/named.conf"
    note "a password in a URL is masked"
    TARNALERT_SETTINGS_FILE=$work/named.conf run settings --format json
    chmod 666 "$work/config/tarnalert/settings.conf"
    note "the same user file, now writable by others, is refused"
    (unset TARNALERT_SETTINGS_FILE && XDG_CONFIG_HOME=$work/config \
      run mail test --to ops@example.com)
    TARNALERT_SETTINGS_FILE=$work/missing.conf run settings
    ;;
  docs)
    # The commands the documentation gives, run as written; /etc and the home
    # directory are moved into the work directory, and the tool under test is
    # installed as the README installs it (into ~/.local).
    doc_block() { # FILE TEXT: the fenced block of FILE that holds TEXT
      awk -v want="$2" '/^```/ { if (inside && found) { printf "%s", text; exit }
        inside = !inside; text = ""; next }
        inside { text = text $0 "\n"; if (index($0, want)) found = 1 }' "$1"
    }
    home=$work/home
    mkdir -p "$home/.local/bin" && ln -s "$(realpath "$tool")" "$home/.local/bin/tarnalert"
    # The test mail at its end would go to a server of the example.
    doc_block docs/delivery.md 'install -m 600' | sed -e "s|/etc/|$work/etc/|g" \
      -e '/^tarnalert mail test/d' >"$work/submission.sh"
    note "docs/delivery.md, an authenticated submission server, up to the test mail:"
    mask <"$work/submission.sh" | sed 's/^/#   /' >>"$transcript"
    (umask 002 && bash -e "$work/submission.sh" >"$work/out" 2>&1)
    note "exit $?, $(wc -c <"$work/out") bytes of output; modes:" \
      "$(cd "$work/etc" && stat -c '%a %n' tarnalert tarnalert/* | tr '\n' ' ')"
    TARNALERT_SETTINGS_FILE=$work/etc/tarnalert/settings.conf run settings
    mkdir -p "$home/.config/tarnalert"
    echo "TARNALERT_MAIL_URL=file://$work/maildir" >"$home/.config/tarnalert/settings.conf"
    cron=$(doc_block docs/services.md '*/5 * * * *' | cut -d' ' -f6-)
    note "docs/services.md, the cron line runs: $cron"
    (unset TARNALERT_SETTINGS_FILE && HOME=$home sh -c "${cron//\/usr\/bin/\$HOME/.local/bin}" \
      >"$work/out" 2>&1)
    note "exit $? with the tool in ~/.local/bin, $(wc -c <"$work/out") bytes of output"
    ;;
  queues)
    note "two alerts for the server; the server rejected the first one"
    run send --type 5 --criteria 2 --arg "backup of /srv/data"
    run send --type 6 --criteria 1
    spool=$TARNALERT_STATE_DIR/spool
    first=$(ls "$spool" | grep '\.alert$' | head -1)
    second=$(ls "$spool" | grep '\.alert$' | tail -1)
    mkdir -m 700 "$spool/rejected" && mv "$spool/$first" "$spool/rejected/"
    printf 'HTTP 422\n{"error": "unknown alert type 5"}\nmore\n' >"$spool/rejected/$first.reply"
    run spool list
    run spool list --format json
    run spool show "$first"
    note "names only: no paths, no other files"
    run spool show /etc/passwd
    run spool show ../../../etc/passwd.alert
    run spool show "$first.reply"
    run spool retry "$second"
    run spool retry "$first"
    run spool list
    run spool remove --quiet "$second"
    run spool remove "$second"
    run spool list
    note "three notifications deferred (nobody listens), then given up"
    run config install --quiet "$example"
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none \
      quiet send --type 74 --criteria 1 --comment "Failover"
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none \
      quiet send --type 74 --criteria 3 --comment "Heartbeat lost"
    outbox=$TARNALERT_STATE_DIR/outbox
    oldest=$(ls "$outbox/deferred" | head -1)
    sleep 1
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none TARNALERT_MAIL_GIVE_UP=1 \
      quiet outbox flush --all
    run outbox list
    COLUMNS=80 "$tool" outbox list >"$work/narrow.txt"
    note "COLUMNS=80: exit $?, $(awk 'length > 80' "$work/narrow.txt" | wc -l) lines wider," \
      "$(grep -c '\.\.\.' "$work/narrow.txt") lines cut"
    run outbox retry "$oldest"
    run outbox list --format json
    run outbox retry "$oldest"
    run outbox remove "$oldest"
    run outbox remove "$oldest"
    run outbox remove /etc/passwd
    ls "$outbox/deferred" "$outbox/failed" | grep -c '\.mail$' | sed 's/^/messages left: /' >>"$transcript"
    ;;
  html_out)
    # A directory of another user is made with chown, which needs root.
    if [ "$(id -u)" != 0 ]; then
      echo "skipped: group html_out makes a directory of another user, which needs root" >&2
      exit 77
    fi
    render_to() { quiet render --type 74 --criteria 1 --config "$example" --html-out "$1"; }
    render_to "$work/new/html"
    note "modes of the made directories and the page:" \
      $(stat -c %a "$work/new" "$work/new/html" "$work/new/html/rule-101.html")
    echo "not to be overwritten" >"$work/victim"
    rm "$work/new/html/rule-101.html" && ln -s "$work/victim" "$work/new/html/rule-101.html"
    render_to "$work/new/html"
    note "a link in the page's place is replaced, not followed:" \
      "$(stat -c %F "$work/new/html/rule-101.html"); $(cat "$work/victim")"
    note "a link of ours to a private directory of ours is followed"
    ln -s "$work/new/html" "$work/link"
    rm "$work/new/html/rule-101.html"
    render_to "$work/link"
    note "the page written through it: $(find "$work/new/html" -name rule-101.html | wc -l)"
    mkdir "$work/open" && chmod 0777 "$work/open"
    render_to "$work/open"
    mkdir "$work/other" && chown 65534:65534 "$work/other"
    render_to "$work/other"
    note "pages written into refused directories: $(find "$work/open" "$work/other" -type f | wc -l)"
    ;;
  trust)
    # The files of another user are made with setpriv, which needs root.
    if [ "$(id -u)" != 0 ]; then
      echo "skipped: group trust makes the files of another user, which needs root" >&2
      exit 77
    fi
    mkdir "$work/shared" && chmod 1777 "$work/shared"
    note "a state directory with a configuration, made first by another user"
    setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \
      "mkdir -p $work/shared/state/jobresults && cat >$work/shared/state/jobresults/alert_config.xml" \
      <"$example"
    export TARNALERT_STATE_DIR=$work/shared/state
    run config show
    run render --type 74 --criteria 1
    run spool list
    run outbox list
    TARNALERT_MAIL_URL=smtp://127.0.0.1:1 TARNALERT_MAIL_TLS=none run outbox flush
    note "a state directory linked to a private directory of ours"
    mkdir -m 0700 "$work/private" && ln -s "$work/private" "$work/linked-state"
    export TARNALERT_STATE_DIR=$work/linked-state
    quiet config install "$example"
    run config show
    note "the same link made by another user"
    setpriv --reuid=65534 --regid=65534 --clear-groups ln -s "$work/private" "$work/shared/their-link"
    export TARNALERT_STATE_DIR=$work/shared/their-link
    run config show
    ;;
  *)
    echo "unknown group $group" >&2
    exit 2
    ;;
esac

if [ "$update" = 1 ]; then
  cp "$transcript" "$expected"
  echo "wrote $expected"
  exit 0
fi
if ! diff -u "$expected" "$transcript"; then
  echo "the transcript of group $group differs from $expected (above)" >&2
  exit 1
fi
