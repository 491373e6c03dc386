# print_queue.sh — sourced by scripts/test and scripts/run: a private CUPS (its own configuration, spool,
# logs and socket in a temporary folder, nothing of the system's cupsd touched) with one PDF queue made by
# printer-driver-cups-pdf, so printing goes through a real spooler. Exports CUPS_SERVER (the private
# socket, which QPrinter and lp use), VELMORA_TEST_PRINTER (the queue's name), VELMORA_TEST_PRINT_OUT
# (the folder the PDFs land in) and VELMORA_TEST_PRINT_SPOOL (the spooler's folder, where each job's
# document is kept as the program sent it: cups-pdf's Ghostscript pass keeps the pages but not the text
# layer, so text is read back from the job). cups-pdf runs only as root and reads its configuration from
# /etc/cups/cups-pdf-<queue>.conf: as root that one file is written and removed again by
# stop_print_queue; without root, or without cups, nothing is started and the print tests skip. An
# argument names a folder of one's own for the PDFs (kept after the stop).
PRINT_QUEUE_DIR=""
PRINT_QUEUE_PID=""
PRINT_QUEUE_CONF=""

start_print_queue() {
  [ -n "${VELMORA_TEST_PRINTER:-}" ] && return 0
  local cupsd
  cupsd=$(command -v cupsd || ls /usr/sbin/cupsd 2>/dev/null || true)
  if [ -z "$cupsd" ] || [ ! -x /usr/lib/cups/backend/cups-pdf ] || [ ! -f /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd ]; then
    echo "print queue: cups or printer-driver-cups-pdf not found; the print-spooler tests are skipped"
    return 0
  fi
  if [ "$(id -u)" -ne 0 ] || [ ! -w /etc/cups ]; then
    echo "print queue: cups-pdf needs root; the print-spooler tests are skipped"
    return 0
  fi
  PRINT_QUEUE_DIR=$(mktemp -d /tmp/velmora-cups.XXXXXX)
  local d=$PRINT_QUEUE_DIR queue="velmora$$" port out=${1:-$PRINT_QUEUE_DIR/out}
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  mkdir -p "$d/etc/ppd" "$d/spool" "$d/tmp" "$d/cache" "$d/state" "$d/log" "$out" "$d/pdfspool"
  chmod 755 "$d" "$d/etc"
  chmod 1777 "$d/tmp"
  chmod 777 "$out" "$d/pdfspool"
  cat >"$d/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Listen $d/cups.sock
LogLevel warn
PreserveJobFiles Yes
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$d/etc/cups-files.conf" <<CONF
ServerRoot $d/etc
RequestRoot $d/spool
TempDir $d/tmp
CacheDir $d/cache
StateDir $d/state
ErrorLog $d/log/error_log
AccessLog $d/log/access_log
PageLog $d/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
Printcap $d/printcap
SystemGroup root
CONF
  PRINT_QUEUE_CONF=/etc/cups/cups-pdf-$queue.conf
  cat >"$PRINT_QUEUE_CONF" <<CONF
Out $out
AnonDirName $out
Spool $d/pdfspool
Log $d/log
Grp root
CONF
  "$cupsd" -f -c "$d/etc/cupsd.conf" -s "$d/etc/cups-files.conf" >"$d/log/cupsd.out" 2>&1 &
  PRINT_QUEUE_PID=$!
  for _ in $(seq 1 100); do
    [ -S "$d/cups.sock" ] && break
    sleep 0.1
  done
  export CUPS_SERVER="$d/cups.sock"
  if ! lpadmin -p VelmoraPDF -E -v "cups-pdf:/$queue" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >"$d/log/lpadmin.log" 2>&1 \
     || ! lpstat -p VelmoraPDF >/dev/null 2>&1; then
    echo "print queue: the private cupsd did not take the PDF queue (see $d/log); the print-spooler tests are skipped"
    cat "$d/log/lpadmin.log" "$d/log/cupsd.out" 2>/dev/null
    unset CUPS_SERVER
    stop_print_queue
    return 0
  fi
  lpadmin -d VelmoraPDF >/dev/null 2>&1 || true
  export VELMORA_TEST_PRINTER=VelmoraPDF
  export VELMORA_TEST_PRINT_OUT="$out"
  export VELMORA_TEST_PRINT_SPOOL="$d/spool"
  echo "print queue: CUPS on $d/cups.sock, queue VelmoraPDF writes PDFs to $out"
}

stop_print_queue() {
  [ -n "$PRINT_QUEUE_PID" ] && kill "$PRINT_QUEUE_PID" 2>/dev/null && wait "$PRINT_QUEUE_PID" 2>/dev/null
  [ -n "$PRINT_QUEUE_CONF" ] && rm -f "$PRINT_QUEUE_CONF"
  [ -n "$PRINT_QUEUE_DIR" ] && rm -rf "$PRINT_QUEUE_DIR"
  PRINT_QUEUE_PID=""
  PRINT_QUEUE_CONF=""
  PRINT_QUEUE_DIR=""
  return 0
}
