#!/usr/bin/env bash
# Runs one end-to-end suite against the real program, sealed off from the machine:
# a private mount, network and process namespace (only loopback), the fixture hosts in a
# bind-mounted hosts file, the run's own certificate authority trusted through a bind-mounted
# CA bundle and an NSS database in a throwaway home, its own X server and session bus.
# No system file changes; every process started here is ended by its pid.
#
#   run_suite.sh <suite.py> <path of Lumivaro>
#
# LUMIVARO_E2E_KEEP=1 keeps the run folder (certificates, logs, homes) for a look afterwards.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <suite.py> <path of Lumivaro>" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../fixtures" && pwd)
suite=$(realpath "$1")
bin=$(realpath -m "$2")
shift 2

# The suites need the system interpreter: python3-dbus and python3-gi live there.
python=${LUMIVARO_E2E_PYTHON:-/usr/bin/python3}

if [ -z "${LUMIVARO_E2E_INSIDE:-}" ]; then
  namespaces=(--mount --net --pid --fork)
  if [ "$(id -u)" -eq 0 ] && [ "${LUMIVARO_E2E_USERNS:-}" != 1 ] && unshare "${namespaces[@]}" true 2>/dev/null; then
    userns=()
  elif unshare --user --map-root-user "${namespaces[@]}" true 2>/dev/null; then
    # Without the right to make namespaces directly, a user namespace maps us to root inside it.
    userns=(--user --map-root-user)
  else
    echo "run_suite.sh: cannot create mount/network/pid namespaces (unshare refused)" >&2
    exit 1
  fi
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/lumivaro-e2e.XXXXXX")
  chmod 0755 "$run_dir"
  status=0
  LUMIVARO_E2E_INSIDE=1 LUMIVARO_E2E_RUN="$run_dir" \
    unshare "${userns[@]}" --mount --net --pid --fork --kill-child --mount-proc --propagation private \
    -- bash "$0" "$suite" "$bin" "$@" || status=$?
  if [ "${LUMIVARO_E2E_KEEP:-}" = 1 ]; then
    echo "run folder kept: $run_dir" >&2
  else
    rm -rf "$run_dir"
  fi
  exit "$status"
fi

# ---- inside the namespaces ----
run=$LUMIVARO_E2E_RUN
mkdir -p "$run/etc" "$run/pki" "$run/logs" "$run/bin" "$run/x11"

pids=()
cleanup() {
  local pid
  for ((i=${#pids[@]}-1; i>=0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

ip link set lo up

# ---- certificates, made fresh for each run ----
pki=$run/pki
make_ca() {  # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$pki/$1.key" -out "$pki/$1.pem" -days 30 -subj "/O=Lumivaro Tests/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_leaf() {  # name ca san
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$pki/$1.key" -out "$pki/$1.csr" -subj "/O=Lumivaro Tests/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' "$3" \
    >"$pki/$1.ext"
  openssl x509 -req -in "$pki/$1.csr" -CA "$pki/$2.pem" -CAkey "$pki/$2.key" -CAcreateserial \
    -days 30 -extfile "$pki/$1.ext" -out "$pki/$1.pem" 2>/dev/null
  cat "$pki/$1.pem" "$pki/$2.pem" >"$pki/$1.chain.pem"
}
make_ca ca "Lumivaro Test CA"
make_ca untrusted-ca "Untrusted Test CA"
make_leaf site ca "$("$python" "$fixtures/topology.py" san)"
make_leaf badcert untrusted-ca "$("$python" "$fixtures/topology.py" badcert-san)"

# ---- name resolution and trust, for this namespace only ----
"$python" "$fixtures/topology.py" hosts >"$run/etc/hosts"
mount --bind "$run/etc/hosts" /etc/hosts
# Lookups of names outside the hosts file fail at once instead of waiting on a server.
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$run/etc/resolv.conf"
mount --bind "$run/etc/resolv.conf" /etc/resolv.conf
system_bundle=/etc/ssl/certs/ca-certificates.crt
cat "$system_bundle" "$pki/ca.pem" >"$run/etc/ca-certificates.crt" 2>/dev/null || cp "$pki/ca.pem" "$run/etc/ca-certificates.crt"
if [ -e "$system_bundle" ]; then
  mount --bind "$run/etc/ca-certificates.crt" "$system_bundle"
fi
# Tools that honour these see the same bundle even where the system file is missing.
export SSL_CERT_FILE=$run/etc/ca-certificates.crt
export CURL_CA_BUNDLE=$run/etc/ca-certificates.crt

# An NSS database trusting the test CA; every throwaway home gets a copy.
mkdir -p "$pki/nssdb"
certutil -N -d "sql:$pki/nssdb" --empty-password
certutil -A -d "sql:$pki/nssdb" -n "Lumivaro Test CA" -t "C,," -i "$pki/ca.pem"

# ---- the default throwaway home ----
home=$run/home
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/.pki" "$home/runtime" "$home/tmp"
chmod 0700 "$home/runtime"
cp -r "$pki/nssdb" "$home/.pki/nssdb"
export HOME=$home
export XDG_DATA_HOME=$home/.local/share
export XDG_CONFIG_HOME=$home/.config
export XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$home/runtime
export TMPDIR=$home/tmp
unset XDG_DATA_DIRS_EXTRA SESSION_MANAGER WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS \
  http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY \
  XDG_CURRENT_DESKTOP DESKTOP_SESSION

# ---- X server on a private socket folder ----
mkdir -p /tmp/.X11-unix 2>/dev/null || true
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
display_file=$run/x11/display
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension RANDR \
  9>"$display_file" >"$run/logs/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
if [ ! -s "$display_file" ]; then echo "Xvfb did not start" >&2; cat "$run/logs/xvfb.log" >&2; exit 1; fi
export DISPLAY=:$(tr -d '[:space:]' <"$display_file")

# ---- private session bus ----
dbus-daemon --session --nofork --nopidfile --address="unix:path=$run/bus" \
  --print-address=8 8>"$run/bus.address" >"$run/logs/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$run/bus.address" ] && break; sleep 0.1; done
if [ ! -s "$run/bus.address" ]; then echo "dbus-daemon did not start" >&2; exit 1; fi
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$run/bus.address")

# ---- a small window manager, so that minimise, full screen and moves behave as on a desktop ----
export LUMIVARO_E2E_WM=""
if command -v openbox >/dev/null 2>&1 && [ "${LUMIVARO_E2E_NO_WM:-}" != 1 ]; then
  openbox --sm-disable >"$run/logs/openbox.log" 2>&1 &
  pids+=($!)
  export LUMIVARO_E2E_WM=openbox
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi

# ---- desktop services on the bus: notifications and the tray watcher ----
"$python" "$fixtures/notification_server.py" --ready "$run/notifications.ready" \
  >"$run/logs/notification_server.log" 2>&1 &
pids+=($!)
"$python" "$fixtures/status_notifier_watcher.py" --ready "$run/watcher.ready" \
  >"$run/logs/status_notifier_watcher.log" 2>&1 &
pids+=($!)
for ready in "$run/notifications.ready" "$run/watcher.ready"; do
  for _ in $(seq 1 100); do [ -e "$ready" ] && break; sleep 0.1; done
  if [ ! -e "$ready" ]; then echo "fixture did not start: $ready" >&2; cat "$run"/logs/*.log >&2; exit 1; fi
done

# ---- the recording stand-in for the system launcher ----
install -m 0755 "$fixtures/xdg-open" "$run/bin/xdg-open"
export LUMIVARO_E2E_LAUNCHES=$run/launches.jsonl
export PATH=$run/bin:$PATH

# ---- the engine under Xvfb, as root ----
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage --use-fake-device-for-media-stream ${LUMIVARO_E2E_CHROMIUM_FLAGS:-}"
export QT_ACCESSIBILITY=0
export NO_AT_BRIDGE=1

suite_name=$(basename "$suite" .py)
export LUMIVARO_BIN=$bin
export LUMIVARO_E2E_FIXTURES=$fixtures
if [ -z "${LUMIVARO_E2E_ARTIFACTS:-}" ]; then
  # The suite's artefacts are those of its last run.
  export LUMIVARO_E2E_ARTIFACTS=$here/artifacts/$suite_name
  rm -rf "$LUMIVARO_E2E_ARTIFACTS"
fi
export LUMIVARO_E2E_CA=$pki/ca.pem
export LUMIVARO_E2E_NSSDB=$pki/nssdb
export PYTHONPATH=$here:$fixtures${PYTHONPATH:+:$PYTHONPATH}
export PYTHONDONTWRITEBYTECODE=1
export PYTHONUNBUFFERED=1
mkdir -p "$LUMIVARO_E2E_ARTIFACTS"

status=0
"$python" "$suite" -v "$@" || status=$?
# The fixtures' own logs go with the artefacts, so a failure in CI can be read afterwards.
mkdir -p "$LUMIVARO_E2E_ARTIFACTS/run-logs"
cp "$run"/logs/*.log "$LUMIVARO_E2E_ARTIFACTS/run-logs/" 2>/dev/null || true
exit "$status"
