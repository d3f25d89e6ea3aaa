"""The first day at the counter, typed into the built program on a private X server.

A clerk starts the program on an empty installation folder, creates the company and its first
supervisor, logs in, enters the company's fiscal data, its seal certificate, the certification
provider (tests/fakes/pac_server.py) and the mail server (tests/fakes/smtp_server.py), a customer as a
clerk fills it in a company as shipped (no colonia or postal-code catalog), then opened again to change
its credit, and an invoice of two lines (the second started with Insert right after the Tab that ends the first);
saves it (stamped, printed to PDF with UUID and QR, mailed), reprints and cancels it from the register's
action list; an invoice in dollars at a rate typed as 17.25; then opens and closes each menu's windows by
keyboard and leaves the program by Salir with an invoice open in its register.

It runs on a bare display, or with --wm openbox under a standard window manager (frames, focus and
activation as on a clerk's desk). Nothing inside the program is reached but its windows: keys, text and clicks through xdotool, waits
for a window's title, a screenshot after every step in NORAVIK_SHOTS_DIR/primer_dia (else in the
run's temporary folder, which is kept when a step failed unexpectedly).
What the clerk did is then checked in the files the program wrote (tables, XML, PDF, mail).

STEPS is the whole test, in order. A step whose `falla` names a known fault is expected to fail: it
still runs and its outcome is printed, but only an unexpected failure fails the run. When a fix lands,
its step passes ("PASA, se esperaba falla") and its `falla` is removed.

With --wm openbox the run has a window manager on its display, as a desk has; bare without.

Exit status: 0 when every step without `falla` passed, 1 otherwise, 77 when the tools are missing.
"""
import argparse
import datetime
import email
import email.policy
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

from xsession import Openbox, Process, Screen, Timeout, Xvfb, missing_tools

PASSWORD = "Mostrador2026"
CSD_PASSWORD = "12345678a"
COMPANY = {"rfc": "EKU9003173C9", "name": "ESCUELA KEMPER URGATE", "trade": "KEMPER", "regime": "601",
           "cp": "42501", "street": "AV. HIDALGO", "number": "12", "phone": "7711234567"}
CUSTOMER = {"name": "UNIVERSIDAD ROBOTICA ESPAÑOLA", "rfc": "URE180429TM6", "regime": "601", "use": "G03",
            "cp": "86991", "street": "CALLE 5 DE MAYO", "number": "40", "mail": "compras@ure.example",
            # The colonia is typed (its catalog does not come with the program); the state and the
            # municipality are picked by typing their names, the regime and the use by their keys.
            "colonia": "CENTRO", "state": "Tabasco", "city": "Tenosique", "country": "México",
            "credit": "10000", "credit_after": "25000"}
# The grid's cells a Tab walks through: Cve.Prod/Ser, Cantidad, Cve.Uni.Med., Descripción, Desc. (left
# empty) and Precio (I.V.A. % is not editable by line).
LINES = [("31161500", "2", "H87", "Tornillos de acero, caja con 100", "", "150.00"),
         ("72151500", "1", "E48", "Servicio de instalación", "", "1000.00")]
MAIN = r"Sistema de Control: Noravik.*"
# The receipt page's tab "CFDi Relacionados" and its relation list; its button "C.F.D.i." is 58 from
# the main window's right edge.
RELACION_TAB, RELACION_TIPO, RELACION_BOTON_X, RELACION_BOTON_Y = (347, 128), (560, 160), 58, 188
# The currency list of the invoice page, from the main window's right edge and top.
MONEDA_X, MONEDA_Y = 218, 99
# The page's Tipo de Relación list (from the main window's left edge and top) and its C.F.D.i. button
# (from the right edge).
RELACION_X, RELACION_Y, RELACIONADO_X = 464, 352, 298


class StepFailed(Exception):
    pass


# What the clerk's hands take (keys, typing, clicks, screenshots, the pauses between them): on the first
# invoice's road the rest of the time is the program's.
HANDS = [0.0]


def pause(seconds):
    time.sleep(seconds)
    HANDS[0] += seconds


def timed_hands(screen):
    """The screen's hands counted in HANDS."""
    def timed(f):
        def g(*a, **k):
            began = time.monotonic()
            try:
                return f(*a, **k)
            finally:
                HANDS[0] += time.monotonic() - began
        return g
    for name in ("key", "type", "click", "focus", "screenshot"):
        setattr(screen, name, timed(getattr(screen, name)))
    return screen


class Run:
    """What the steps share: the screen, the folders, the servers and what was learnt on the way."""

    def __init__(self, args, screen, work, shots):
        self.args, self.x, self.work, self.shots = args, screen, work, shots
        self.folder = os.path.join(work, "empresa")
        self.home = os.path.join(work, "home")
        self.program = None
        self.pac = self.smtp = None
        self.pac_url = self.smtp_port = None
        self.soft = []  # checks that failed in the running step
        self.answers = []  # screenshots of the boxes answered
        self.uuid = None
        self.folio = None

    # ---- the program ----
    def env(self):
        e = dict(os.environ, DISPLAY=self.x.display, HOME=self.home, QT_QPA_PLATFORM="xcb",
                 XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                 XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                 XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                 XDG_RUNTIME_DIR=os.path.join(self.home, "run"), LANG="es_MX.UTF-8", TZ="America/Mexico_City")
        # The desktop's browser and mail client are never started: xdg-open is a stand-in that logs.
        e["PATH"] = os.path.join(self.work, "bin") + os.pathsep + e.get("PATH", "")
        e.pop("NORAVIK_SHARED_DIR", None)
        return e

    def start_program(self):
        """The program, its standard error in programa-<ms>.log and its standard output beside it."""
        log = os.path.join(self.work, "programa-%d.log" % int(time.time() * 1000))
        self.program = Process([self.args.program, "--carpeta", self.folder], log, env=self.env(),
                               stdout=open(log[:-4] + ".out", "wb"))

    def main_window(self, timeout=30):
        return self.x.wait_window(MAIN, timeout)

    # ---- checks ----
    def shot(self, name):
        """A screenshot in the middle of a step."""
        self.x.screenshot(os.path.join(self.shots, name + ".png"))

    def check(self, ok, message):
        """A check that lets the step go on; the step fails at its end."""
        if not ok:
            self.soft.append(message)
        return ok

    def require(self, ok, message):
        if not ok:
            raise StepFailed(message)

    # ---- hands on the main window ----
    def menu(self, *keys):
        """Keys on the main window's menu bar (Alt+letter, then letters, arrows or Return)."""
        w = self.main_window()
        self.x.key(*keys, window=w)

    def register_action(self, row):
        """Clicks an item of the maximized register's action list, by its row (0 = first)."""
        w = self.main_window()
        self.x.click(w, 32, 122 + 14 * row)

    def close_boxes(self, keep=MAIN):
        """Escapes every window but the main one (what a clerk does after a failure)."""
        for _ in range(6):
            others = [(w, n) for w, n in self.x.windows() if not re.fullmatch(keep, n)]
            if not others:
                return
            for w, _ in others:
                self.x.key("Escape", window=w)
            pause(0.5)

    def answer_boxes(self, prefix, keep=MAIN, timeout=0.5, escape=None):
        """Screenshots and answers (Return; Esc for windows named as `escape`) every box that is up;
        their names and screenshot files."""
        seen = []
        while True:
            w, name = self.box(r"(?!%s).*" % keep, timeout=timeout)
            if not w:
                return seen
            shot = "%s_%d.png" % (prefix, len(self.answers) + 1)
            self.x.screenshot(os.path.join(self.shots, shot))
            self.answers.append(shot)
            seen.append("«%s» (%s)" % (name, shot))
            self.x.key("Escape" if escape and re.fullmatch(escape, name) else "Return", window=w)
            pause(0.3)

    def box(self, pattern=r".*", timeout=10):
        """The id and name of the first top-level window other than the main one."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w, n in self.x.windows():
                if not re.fullmatch(MAIN, n) and re.fullmatch(pattern, n):
                    pause(0.6)  # painted before anyone looks at it
                    return w, n
            time.sleep(0.2)
        return None, None


# ------------------------------------------------------------------------------------------------
# Fixtures made for the run: a seal certificate in the SAT's form, TLS for the provider, the servers.

def make_csd(folder):
    """A CSD like the SAT's (RFC in x500UniqueIdentifier, serial of ASCII digits), valid today; its key
    PKCS#8 DER encrypted with CSD_PASSWORD. The SAT's published test CSDs expired in 2023."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.x509.oid import NameOID, ObjectIdentifier

    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    number = "30001000000500003416"
    name = x509.Name([
        x509.NameAttribute(NameOID.COMMON_NAME, COMPANY["name"]),
        x509.NameAttribute(ObjectIdentifier("2.5.4.41"), COMPANY["name"]),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, COMPANY["name"]),
        x509.NameAttribute(NameOID.X500_UNIQUE_IDENTIFIER, COMPANY["rfc"] + " / XIQB891116QE4"),
        x509.NameAttribute(NameOID.SERIAL_NUMBER, " / XIQB891116MGRMZR05"),
        x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, "Sucursal 1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(int.from_bytes(number.encode(), "big"))
            .not_valid_before(now - datetime.timedelta(minutes=1)).not_valid_after(now + datetime.timedelta(days=700))
            .add_extension(x509.KeyUsage(True, True, False, False, False, False, False, False, False), True)
            .sign(key, hashes.SHA256()))
    cer = os.path.join(folder, "csd_kemper.cer")
    llave = os.path.join(folder, "csd_kemper.key")
    with open(cer, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.DER))
    with open(llave, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                  serialization.BestAvailableEncryption(CSD_PASSWORD.encode())))
    return cer, llave


def make_tls(folder):
    """A CA and a server certificate it signs for 127.0.0.1 (the provider's)."""
    def ssl(*a):
        subprocess.run(["openssl", *a], check=True, capture_output=True)
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    srv, srv_key, csr, ext = (os.path.join(folder, n) for n in ("pac.pem", "pac.key", "pac.csr", "pac.ext"))
    ssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key,
        "-out", ca, "-days", "2", "-subj", "/CN=Pruebas CA")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    ssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", srv_key, "-out",
        csr, "-subj", "/CN=servidor")
    ssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-set_serial", "7", "-days", "2", "-out", srv,
        "-extfile", ext)
    return ca, srv, srv_key


def start_servers(run):
    fakes, python = run.args.fakes, sys.executable
    tls = os.path.join(run.work, "tls")
    os.makedirs(tls)
    run.ca, cert, key = make_tls(tls)
    pac_log = os.path.join(run.work, "pac")
    os.makedirs(pac_log)
    out = os.path.join(pac_log, "consola.txt")
    run.pac_log = pac_log
    run.pac = Process([python, os.path.join(fakes, "pac_server.py"), "--log-dir", pac_log, "--sat-dir",
                       os.path.join(run.args.shared, "sat"), "--cert", cert, "--key", key],
                      os.path.join(pac_log, "errores.txt"), stdout=open(out, "wb"))
    run.mail = os.path.join(run.work, "correo")
    os.makedirs(run.mail)
    port_file = os.path.join(run.mail, "puerto")
    run.smtp = Process([python, os.path.join(fakes, "smtp_server.py"), "--port-file", port_file, "--capture",
                        run.mail], os.path.join(run.work, "smtp.log"))
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        text = open(out).read() if os.path.exists(out) else ""
        m = re.search(r"PORT (\d+)", text)
        if m and os.path.exists(port_file):
            run.pac_url = "https://127.0.0.1:%s/ws/timbrado" % m.group(1)
            run.smtp_port = open(port_file).read().strip()
            return
        time.sleep(0.2)
    raise RuntimeError("the fake servers did not start: see %s" % run.work)


def stand_ins(run):
    """xdg-open and xdg-email that only log: help pages and mail clients are never started."""
    b = os.path.join(run.work, "bin")
    os.makedirs(b)
    for name in ("xdg-open", "xdg-email"):
        path = os.path.join(b, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "$0 $*" >> "%s"\n' % os.path.join(run.work, "xdg.log"))
        os.chmod(path, 0o755)


def table(run, name):
    import dbfread
    path = os.path.join(run.folder, "Datos", name + ".dbf")
    return list(dbfread.DBF(path, encoding="cp1252", char_decode_errors="replace", ignore_missing_memofile=True))


def ini_set(path, section, values):
    """Writes `Key=value` lines into a section of an Ini file (made when missing), keeping the rest."""
    lines = open(path, encoding="latin-1").read().splitlines() if os.path.exists(path) else []
    out, i, found = [], 0, False
    while i < len(lines):
        out.append(lines[i])
        if lines[i].strip().lower() == "[%s]" % section.lower():
            found = True
            i += 1
            while i < len(lines) and not lines[i].startswith("["):
                if lines[i].split("=", 1)[0].strip() not in values:
                    out.append(lines[i])
                i += 1
            out.extend("%s=%s" % kv for kv in values.items())
            continue
        i += 1
    if not found:
        out.append("[%s]" % section)
        out.extend("%s=%s" % kv for kv in values.items())
    with open(path, "w", encoding="latin-1") as f:
        f.write("\r\n".join(out) + "\r\n")


# ------------------------------------------------------------------------------------------------
# The steps.

def first_run(run):
    """"¿Crear una empresa nueva en <carpeta>?" answered yes."""
    run.road = (time.monotonic(), HANDS[0])  # the first invoice's road starts with the program
    run.start_program()
    w = run.x.wait_window("Noravik", 30)
    run.x.key("alt+s", window=w)
    run.x.wait_window("Primer Supervisor", 60)
    run.require(os.path.isdir(os.path.join(run.folder, "Datos")), "no Datos folder in the new company")


def first_supervisor(run):
    w = run.x.wait_window("Primer Supervisor")
    run.x.type("SUPERVISOR", window=w)
    run.x.key("Tab")
    run.x.type(PASSWORD)
    run.x.key("Tab")
    run.x.type(PASSWORD)
    run.x.key("Return")
    run.x.wait_window("Ingreso al Sistema", 20)


def log_in(run):
    w = run.x.wait_window("Ingreso al Sistema", 30)
    run.x.focus(w)  # the focus starts on the password
    run.x.type(PASSWORD)
    run.x.key("Return")
    m = run.main_window(30)
    run.x.wait_gone("Ingreso al Sistema")
    del m
    ensure_maximized(run)


def company(run):
    """Herramientas del Sistema > Mantenimiento > Parámetros, page Empresa."""
    run.menu("alt+h", "m", "Return")
    w = run.x.wait_window("Parámetros")
    run.x.click(w, 479, 96)  # R.F.C.
    run.x.type(COMPANY["rfc"])
    run.x.key("Tab")
    run.x.type(COMPANY["name"])
    run.x.key("Tab")
    run.x.type(COMPANY["trade"])
    run.x.key("Tab")
    pick_from_combo(run, COMPANY["regime"])  # Régimen Fiscal, from the catalog
    run.x.key("Tab")
    run.x.type(COMPANY["cp"])
    run.x.key("Tab", "Tab")
    run.x.type(COMPANY["street"])
    run.x.key("Tab")
    run.x.type(COMPANY["number"])
    run.x.key("Tab", "Tab")
    run.x.type(COMPANY["phone"])
    run.shot("empresa_datos")
    run.x.click(w, 900, 581)  # Aplicar
    b, name = run.box("Empresa")
    run.require(b, "no confirmation after Aplicar; windows: %s" % run.x.names())
    run.shot("empresa_guardada")
    run.require(painted(run, b), "the confirmation box is not drawn (black; empresa_guardada.png)")
    run.x.key("Return", window=b)
    ini = open(os.path.join(run.folder, "Noravik.Ini"), encoding="latin-1").read()
    run.require("Nombre=" + COMPANY["name"] in ini, "the company's name was not saved:\n" + ini)
    m = re.search(r"RegimenFiscal=(.*)", ini)
    run.check(m and re.fullmatch(r"601 ?- ?General de Ley Personas Morales", m.group(1).strip()),
              "Régimen Fiscal saved as «%s»: the list has no entry %s" % (m and m.group(1).strip(), COMPANY["regime"]))


def pick_from_combo(run, key):
    """Opens the focused combo's list (Alt+Down), types the key of the entry and takes it. With an
    empty list the key stays as typed text: the saved value tells which happened."""
    run.x.key("alt+Down")
    pause(0.5)
    run.x.type(key)
    run.x.key("Return")
    pause(0.3)


def pick_at(run, window, x, y, text):
    """Clicks a list box (its list opens), types the start of an entry and takes it."""
    run.x.click(window, x, y)
    pause(0.5)
    run.x.type(text)
    run.x.key("Return")
    pause(0.3)


def certificate(run):
    """Parámetros > Cert. Sello Digital: the .cer and .key chosen in the file dialogs, the password
    validated, applied."""
    w = run.x.find("Parámetros")
    if not w:
        run.menu("alt+h", "m", "Return")
        w = run.x.wait_window("Parámetros")
    run.x.click(w, 70, 72)
    c = run.x.wait_window("Certificado de Sello Digital")
    cer, key = run.csd
    run.x.click(c, 304, 83)  # "..." of the certificate
    d = run.x.wait_window("Abrir Certificado SAT")
    run.x.type(cer, window=d)
    run.x.key("Return")
    run.x.wait_gone("Abrir Certificado SAT")
    run.x.click(c, 292, 264)  # "..." of the key
    d = run.x.wait_window("Abrir Llave SAT")
    run.x.type(key, window=d)
    run.x.key("Return")
    run.x.wait_gone("Abrir Llave SAT")
    run.x.click(c, 177, 292)  # Contraseña
    run.x.type(CSD_PASSWORD)
    run.x.click(c, 292, 292)  # Validar
    run.shot("certificado_validado")
    b, name = run.box(r"(?!Certificado de Sello Digital|Parámetros).*", timeout=2)
    run.require(not b, "Validar answered «%s»" % name)
    run.x.click(c, 239, 370)  # Aplicar
    # A valid certificate on a company that does not invoice electronically yet: the program offers,
    # once, to switch electronic invoicing on; yes, and its notice.
    b, _ = run.box("Facturación Electrónica", timeout=15)
    run.require(b, "Aplicar did not offer electronic invoicing; windows: %s" % run.x.names())
    run.shot("certificado_activa_cfdi")
    run.x.key("alt+s", window=b)
    deadline, notice = time.monotonic() + 10, None
    while time.monotonic() < deadline and not notice:
        n, _ = run.box("Facturación Electrónica", timeout=0.5)
        notice = n if n and n != b else None
    run.require(notice, "no notice that electronic invoicing is on")
    run.x.key("Return", window=notice)
    run.x.wait_gone("Facturación Electrónica", 5)
    run.x.click(c, 325, 370)  # Cerrar
    run.x.wait_gone("Certificado de Sello Digital")
    sat = open(os.path.join(run.folder, "SAT", "SAT.VQ"), encoding="latin-1").read()
    run.require("Certificado=csd_kemper.cer" in sat, "SAT.VQ does not name the certificate:\n" + sat)
    run.require(re.search(r"(?m)^FacturaElectronica=Si\s*$", sat), "electronic invoicing is not on:\n" + sat)
    w = run.x.find("Parámetros")
    if w:
        run.x.key("Escape", window=w)
        run.x.wait_gone("Parámetros")


def provider(run):
    """The certification provider, in P.A.C. > Configuración (enabled since the certificate switched
    electronic invoicing on, without a restart): the provider picked from its list, its account
    (address of the fake provider, API key, the CA file chosen in a file dialog) saved."""
    run.menu("alt+p")
    pause(0.5)
    run.menu("Return")
    w, name = run.box("Configuración de SAT-PAC-Timbrados", timeout=4)
    run.require(w, "no window «Configuración de SAT-PAC-Timbrados» from the P.A.C. menu; windows: %s"
                % run.x.names())
    run.x.click(w, 379, 80)  # P.A.C.: its list opens over it
    pause(0.5)
    run.x.click(w, 257, 81)  # the first (and only) provider
    pause(0.3)
    run.x.click(w, 412, 163)  # Dirección de Timbrado
    run.x.type(run.pac_url)
    run.x.click(w, 412, 191)  # Clave de Acceso (API Key)
    run.x.type("clave-api-e2e")
    run.x.click(w, 585, 219)  # "..." of Certificados de Confianza
    d = run.x.wait_window("Certificados de Confianza")
    run.x.type(run.ca, window=d)
    run.x.key("Return")
    run.x.wait_gone("Certificados de Confianza")
    # "Generar PDF" is ticked on a new company: the clerk leaves it so.
    run.shot("proveedor_datos")
    run.x.click(w, 522, 400)  # Grabar
    b, _ = run.box("¡ATENCIÓN!")  # "La configuración de timbrado se grabó y ya está en uso."
    run.require(b, "no notice after Grabar; windows: %s" % run.x.names())
    run.x.key("Return", window=b)
    run.x.wait_gone("Configuración de SAT-PAC-Timbrados")
    sat = open(os.path.join(run.folder, "SAT", "SAT.VQ"), encoding="latin-1").read()
    run.require(re.search(r"(?m)^PAC=FacturaLOPlus\s*$", sat), "SAT.VQ names no provider:\n" + sat)
    run.check(("URL33=" + run.pac_url) in sat and ("ArchivoCA=" + run.ca) in sat,
              "the provider's account was not saved:\n" + sat)
    run.check("clave-api-e2e" not in sat, "the API key was saved as typed")
    run.require(re.search(r"(?m)^PDF=Si\s*$", sat), "«Generar PDF» was not saved:\n" + sat)
    # The QR image file on receipt of the CFDI is an option no window shows: set as an installer does,
    # behind the program's back, so the program is started again to read it.
    ini_set(os.path.join(run.folder, "SAT", "SAT.VQ"), "CFD", {"CBB": "Si"})
    restart(run)


def restart(run):
    """Salir, and the program started again on the same folder; log in."""
    run.close_boxes()
    run.menu("alt+s")
    b, name = run.box(r"(?!" + MAIN + ").*", timeout=5)
    if b:
        run.x.key("alt+s", window=b)
    deadline = time.monotonic() + 20
    while run.program.running() and time.monotonic() < deadline:
        time.sleep(0.3)
    if run.program.running():
        run.program.stop()
    run.start_program()
    log_in(run)


def mail_server(run):
    """Herramientas del Sistema > Servidor de Correo Saliente: the local server, no TLS nor login, and
    invoices mailed as they are printed."""
    run.menu("alt+h", "s")
    w = run.x.wait_window("Configuración de Correo")
    run.x.click(w, 384, 82)  # Servidor de correo
    run.x.key("ctrl+a")
    run.x.type("127.0.0.1")
    run.x.click(w, 328, 110)  # Puerto
    run.x.key("ctrl+a")
    run.x.type(run.smtp_port)
    run.x.click(w, 501, 110)  # Requiere SSL: off
    run.x.click(w, 384, 166)  # Dirección de correo
    run.x.type("facturas@kemper.example")
    run.x.click(w, 178, 221)  # Servidor requiere autentificación: off
    run.x.click(w, 178, 541)  # Enviar durante impresión (Solo CFD): on
    run.shot("correo_datos")
    general_server_for_invoices(run, w)
    run.x.click(w, 482, 657)  # Grabar
    b, _ = run.box("¡ATENCIÓN!")  # "La configuración de correo se grabó y ya está en uso."
    run.require(b, "no notice after Grabar; windows: %s" % run.x.names())
    run.x.key("Return", window=b)
    run.x.wait_gone("Configuración de Correo")


def general_server_for_invoices(run, w):
    """The page CFD > Facturas, left as it comes: no server of its own, and it says the invoices go out
    through the General page's server (checked in the mail the invoice sends, pdf_and_mail)."""
    run.x.click(w, 318, 51)  # the "CFD" tab, on its page "Facturas"
    pause(0.5)
    run.shot("correo_cfd_facturas")
    run.x.click(w, 48, 51)  # back to "General"
    pause(0.3)


def customer(run):
    """Catálogos > Clientes, Nuevo: what a clerk fills, by the page's order, in a company as shipped (no
    colonia or postal-code catalog): name, street and number, postal code and colonia typed, the state
    and the municipality picked from their lists (México is there), credit, the RFC with the regime and
    the use picked by their keys, the mail typed and left in its box; Grabar, and no box."""
    m = run.main_window()
    run.x.wait_title(m, MAIN + r" - \[Clientes\]")
    run.register_action(0)  # Nuevo
    w = run.x.wait_window(r"Cliente \(Nuevo\)")
    run.x.click(w, 257, 68)
    run.x.type(CUSTOMER["name"])
    run.x.click(w, 266, 205)  # Calle
    run.x.type(CUSTOMER["street"])
    run.x.click(w, 266, 233)  # No. Ext.
    run.x.type(CUSTOMER["number"])
    run.x.click(w, 223, 289)  # Cod. Postal
    run.x.type(CUSTOMER["cp"])
    run.x.click(w, 466, 317)  # Colonia: typed
    run.x.type(CUSTOMER["colonia"])
    pick_at(run, w, 466, 373, CUSTOMER["state"])  # Estado, which fills the Municipio list
    pick_at(run, w, 466, 401, CUSTOMER["city"])  # Municipio
    run.shot("cliente_direccion")
    run.x.click(w, 109, 543)  # Crédito: Autorizado, for the invoice on credit
    run.x.click(w, 468, 570)  # Límite $
    run.x.key("ctrl+a")
    run.x.type(CUSTOMER["credit"])
    run.x.click(w, 468, 599)  # Plazo (Días)
    run.x.key("ctrl+a")
    run.x.type("30")
    run.x.click(w, 131, 144)  # Fiscales
    run.x.click(w, 351, 176)  # R.F.C.
    run.x.type(CUSTOMER["rfc"])
    run.x.key("Tab")
    pick_from_combo(run, CUSTOMER["regime"])
    run.x.key("Tab")
    pick_from_combo(run, CUSTOMER["use"])
    run.shot("cliente_fiscales")
    run.x.click(w, 205, 144)  # Contacto
    run.x.click(w, 306, 316)  # Correo: typed, "Añadir" not pressed
    run.x.type(CUSTOMER["mail"])
    run.shot("cliente_contacto")
    run.x.click(w, 719, 666)  # Grabar
    b, name = run.box(r"(?!Cliente \(Nuevo\)).*", timeout=3)
    if b:
        run.x.screenshot(os.path.join(run.shots, "cliente_aviso.png"))
        run.close_boxes()
        run.close_boxes()
        raise StepFailed("Grabar answered «%s» (see cliente_aviso.png)" % name)
    run.x.wait_gone(r"Cliente \(Nuevo\)")
    rows = [r for r in table(run, "Clientes") if r["RFC"].strip() == CUSTOMER["rfc"]]
    run.require(rows, "the customer was not saved")
    run.customer_key = rows[0]["CLAVE"].strip()
    check_customer(run, rows[0], CUSTOMER["credit"])


def check_customer(run, r, credit):
    """The customer's row holds what the clerk gave it, the address the invoice asks for whole."""
    for field, value in (("COLONIA", "colonia"), ("ESTADO", "state"), ("CIUDAD", "city"), ("PAIS", "country"),
                         ("CODPOSTAL", "cp"), ("DIRECCION", "street"), ("NOEXTERIOR", "number")):
        run.check(r[field].strip() == CUSTOMER[value],
                  "customer %s «%s», not «%s»" % (field, r[field], CUSTOMER[value]))
    run.check(r["REGFISCAL"].strip() == CUSTOMER["regime"], "customer regime «%s»" % r["REGFISCAL"])
    run.check(r["USOCFDI"].strip() == CUSTOMER["use"], "customer use «%s»" % r["USOCFDI"])
    run.check(CUSTOMER["mail"] in r["CORREOS"], "customer mail «%s»" % r["CORREOS"])
    run.check(r["LIMCREDITO"] == float(credit), "customer credit limit %s, not %s" % (r["LIMCREDITO"], credit))


def customer_credit(run):
    """The customer opened again from the list (Editar) and only its credit limit changed: Grabar keeps
    the rest of the row as it was."""
    m = run.main_window()
    run.x.wait_title(m, MAIN + r" - \[Clientes\]")
    run.x.click(m, 600, 180)  # the list, on its first row (the walk-in customer)
    run.x.type(run.customer_key)  # the customer's key: the list goes to its row
    pause(0.5)
    run.register_action(1)  # Editar
    w = run.x.wait_window(r"Cliente \(Editando\)")
    run.x.click(w, 468, 570)  # Límite $
    run.x.key("ctrl+a")
    run.x.type(CUSTOMER["credit_after"])
    run.shot("cliente_credito")
    run.x.key("alt+g", window=w)  # Grabar (the window is narrower than a new customer's)
    b, name = run.box(r"(?!Cliente \(Editando\)).*", timeout=3)
    if b:
        run.x.screenshot(os.path.join(run.shots, "cliente_credito_aviso.png"))
        run.close_boxes()
        raise StepFailed("Grabar answered «%s» (see cliente_credito_aviso.png)" % name)
    run.x.wait_gone(r"Cliente \(Editando\)")
    rows = [r for r in table(run, "Clientes") if r["CLAVE"].strip() == run.customer_key]
    run.require(rows, "the customer is gone")
    check_customer(run, rows[0], CUSTOMER["credit_after"])


def capture_invoice(run, lines, label, credit=False, rate=None, before_save=None):
    """Nuevo in the invoice register: the customer by its key, on credit when asked, in dollars at the
    `rate` typed when given, the lines (Insert, each cell typed and left with Tab; the next line's
    Insert right after the Tab that ends a line), `before_save(m, width, height)` when given (its boxes
    returned), Grabar; the boxes on the way answered, the print
    preview closed. The new row of Facturas, and the boxes seen."""
    m = run.main_window()
    before = len(table(run, "Facturas"))
    run.register_action(0)  # Nuevo
    pause(1.5)
    run.x.click(m, 445, 123)  # Cliente
    run.x.type(getattr(run, "customer_key", "00002"))
    run.x.key("Return")
    pause(1)
    boxes = run.answer_boxes(label + "_cliente")
    _, _, width, height = run.x.geometry(m)
    if credit:
        pick_at(run, m, width - 111, 128, "Cr")  # Condición: Crédito
        boxes += run.answer_boxes(label + "_credito")
    if rate:
        boxes += dollars(run, m, width, rate, label)
    run.x.click(m, 660, height - 168)  # the grid of the page Partidas, under its lines
    for n, line in enumerate(lines):
        run.x.key("Insert")
        pause(0.5)
        for value in line:
            if value:
                run.x.type(value)
            run.x.key("Tab")
            boxes += run.answer_boxes("%s_partida%d" % (label, n + 1))
    if before_save:
        boxes += before_save(m, width, height)
    run.x.screenshot(os.path.join(run.shots, label + "_capturada.png"))
    run.x.click(m, width - 138, height - 64)  # Grabar: the whole page shows, nothing to scroll
    # Boxes are answered (the print preview closed with Esc) until the invoice is stamped and nothing
    # more happens for a while.
    deadline, quiet = time.monotonic() + 60, time.monotonic()
    while time.monotonic() < deadline and time.monotonic() - quiet < 4:
        answered = run.answer_boxes(label + "_grabar", escape=r"Factura .*")
        if answered:
            boxes += answered
            quiet = time.monotonic()
        rows = table(run, "Facturas")
        if not (len(rows) > before and stamp_of(run, rows[-1])):
            quiet = time.monotonic()
    rows = table(run, "Facturas")
    run.require(len(rows) > before, "no invoice saved (is Grabar enabled? see %s_capturada.png); boxes: %s"
                % (label, boxes))
    new_after_preview(run, label)
    run.x.click(m, 347, 63)  # the close button of the page's tab
    pause(0.5)
    return rows[-1], boxes


def tab_strip(run):
    """The pixels of the main window's tab strip (the register's list and the pages open on it)."""
    return run.x.window_pixels(run.main_window())[52:74]


def new_after_preview(run, label):
    """Once the invoice is saved, stamped, previewed and mailed, the register is still the window in use:
    its "Nuevo" opens an invoice page (a tab of the register), never another register's new item."""
    m = run.main_window()
    title = run.x.xdo("getwindowname", m).strip()
    run.check(re.fullmatch(MAIN + r" - \[Facturas\]", title),
              "after %s's preview the window in use is «%s», not the invoices' register" % (label, title))
    before = tab_strip(run)
    run.register_action(0)  # Nuevo
    pause(1.5)
    other, name = run.box(timeout=1)
    run.x.screenshot(os.path.join(run.shots, label + "_nuevo_tras_vista.png"))
    if other:
        run.check(False, "after %s's preview «Nuevo» opened «%s» (see %s_nuevo_tras_vista.png)"
                  % (label, name, label))
        run.close_boxes()
        return
    title = run.x.xdo("getwindowname", m).strip()
    opened = re.fullmatch(MAIN + r" - \[Facturas\]", title) and tab_strip(run) != before
    run.check(opened, "after %s's preview «Nuevo» opened no invoice page (title «%s», see "
              "%s_nuevo_tras_vista.png)" % (label, title, label))
    if opened:
        run.x.key("ctrl+F4", window=m)  # the empty page closes without a question
        pause(0.5)


def dollars(run, m, width, rate, label):
    """Moneda: Dolares, chosen from its list; the box "Tipo de Cambio" it opens takes the rate typed as
    a clerk writes it. The boxes seen."""
    pick_at(run, m, width - MONEDA_X, MONEDA_Y, "D")
    b, _ = run.box("Tipo de Cambio", timeout=5)
    run.require(b, "no «Tipo de Cambio» box for a dollar invoice; windows: %s" % run.x.names())
    run.x.key("ctrl+a", window=b)
    run.x.type(rate)
    run.x.screenshot(os.path.join(run.shots, label + "_tipo_cambio.png"))
    run.x.key("Return")
    run.x.wait_gone("Tipo de Cambio", 5)
    return run.answer_boxes(label + "_moneda")


def stamp_of(run, row, kind="I"):
    """The UUID of a document (a row of Facturas, or of the table of its `kind`: "E" a note, "P" a
    receipt): its CFDI row's in CFDDocs, empty when not stamped."""
    key = (row["SERIE"].strip(), row["FOLIO"].strip(), kind)
    return next((d["FOLFISCAL"].strip().upper() for d in table(run, "CFDDocs")
                 if (d["SERIE"].strip(), d["FOLIO"].strip(), d["COMPROBANT"].strip()) == key), "")


def invoice_row(run, uuid):
    """The row of Facturas stamped with a UUID, or None."""
    return next((r for r in table(run, "Facturas") if uuid and stamp_of(run, r) == uuid), None)


def invoice(run):
    """Diario > Facturas: an invoice of two lines, stamped at the provider; then a second one, the
    other row of the register for the steps after."""
    run.menu("alt+d", "f")
    run.x.wait_title(run.main_window(), MAIN + r" - \[Facturas\]")
    r, boxes = capture_invoice(run, LINES, "factura")
    run.folio = r["FOLIO"].strip()
    lines = [p for p in table(run, "FactPar") if p["FOLIO"].strip() == run.folio]
    run.check(len(lines) == 2, "the invoice has %d lines, not 2" % len(lines))
    run.uuid = stamp_of(run, r)
    run.require(run.uuid, "the invoice was not stamped; boxes: %s" % boxes)
    xml = open(xml_of(run, run.uuid) or os.devnull, encoding="utf-8", errors="replace").read()
    keys = re.findall(r'<cfdi:Concepto\b[^>]*\bClaveProdServ="([^"]*)"', xml)
    run.check(keys == [line[0] for line in LINES], "the stamped CFDI's lines: %s" % keys)
    stamps = open(os.path.join(run.pac_log, "stamps.txt")).read() if os.path.exists(
        os.path.join(run.pac_log, "stamps.txt")) else ""
    run.check(run.uuid in stamps, "UUID %s not stamped by the provider" % run.uuid)
    other, _ = capture_invoice(run, LINES[:1], "factura2")
    run.other_uuid = stamp_of(run, other)
    run.check(run.other_uuid, "the second invoice was not stamped")


def xml_of(run, uuid):
    """The stamped XML file of a UUID under the company's folder, or None."""
    found = [p for p in glob.glob(os.path.join(run.folder, "**", "*.[xX][mM][lL]"), recursive=True)
             if uuid and uuid in os.path.basename(p).upper()]
    return found[0] if found else None


def dollar_invoice(run):
    """An invoice in dollars, its exchange rate typed as 17.25: the stamped CFDI carries that rate."""
    m = ensure_maximized(run)
    if not re.fullmatch(MAIN + r" - \[Facturas\]", run.x.xdo("getwindowname", m).strip()):
        run.menu("alt+d", "f")
        run.x.wait_title(run.main_window(), MAIN + r" - \[Facturas\]")
    r, boxes = capture_invoice(run, LINES[1:], "factura_dolares", rate="17.25")
    uuid = stamp_of(run, r)
    run.require(uuid, "the dollar invoice was not stamped; boxes: %s" % boxes)
    xml = open(xml_of(run, uuid) or os.devnull, encoding="utf-8", errors="replace").read()
    run.check('Moneda="USD"' in xml and 'TipoCambio="17.25"' in xml,
              "the dollar CFDI: %s" % re.findall(r'(?:Moneda|TipoCambio)="[^"]*"', xml))


def credit_invoice(run):
    """An invoice on credit (Condición Crédito): stamped as PPD with payment form 99."""
    m = ensure_maximized(run)
    if not re.fullmatch(MAIN + r" - \[Facturas\]", run.x.xdo("getwindowname", m).strip()):
        run.menu("alt+d", "f")
        run.x.wait_title(run.main_window(), MAIN + r" - \[Facturas\]")
    r, boxes = capture_invoice(run, LINES[:1], "factura_credito", credit=True)
    run.require(r["CONDICION"].strip() == "R", "the invoice was not saved on credit; boxes: %s" % boxes)
    run.ppd_uuid = stamp_of(run, r)
    run.require(run.ppd_uuid, "the invoice on credit was not stamped; boxes: %s" % boxes)
    xml = open(xml_of(run, run.ppd_uuid) or os.devnull, encoding="utf-8", errors="replace").read()
    run.check('MetodoPago="PPD"' in xml and 'FormaPago="99"' in xml,
              "the CFDI on credit is not PPD with form 99: %s" % re.findall(r'(?:MetodoPago|FormaPago)="[^"]*"', xml))


def credit_invoice_paper(run):
    """The paper of the invoice on credit agrees with its CFDI: PPD and payment form 99."""
    run.require(getattr(run, "ppd_uuid", None), "no invoice on credit")
    pdfs = [p for p in pdf_files(run) if run.ppd_uuid in os.path.basename(p).upper()]
    run.require(pdfs, "no PDF of the invoice on credit")
    text = subprocess.run(["pdftotext", "-layout", pdfs[0], "-"], capture_output=True, text=True).stdout
    shutil.copy(pdfs[0], os.path.join(run.shots, "factura_credito.pdf"))
    run.check("PPD" in text, "the PDF on credit does not show PPD")
    run.check(re.search(r"Forma de pago: *99\b", text), "the PDF on credit does not show payment form 99: %s"
              % re.findall(r"Forma de pago:[^\n]*?(?=  |$)", text, re.M))


def open_register(run, keys, title):
    """A register of the Diario menu, maximised, in front."""
    m = ensure_maximized(run)
    if not re.fullmatch(MAIN + r" - \[" + title + r"\]", run.x.xdo("getwindowname", m).strip()):
        run.menu(*keys)
        run.x.wait_title(run.main_window(), MAIN + r" - \[" + title + r"\]")
    return m


def stamp_until(run, label, done, timeout=60):
    """Boxes answered (a print preview closed with Esc) until `done()` holds and nothing more happens
    for a while; the boxes seen."""
    boxes = []
    deadline, quiet = time.monotonic() + timeout, time.monotonic()
    while time.monotonic() < deadline and time.monotonic() - quiet < 4:
        answered = run.answer_boxes(label, escape=r"(Factura|Nota|Recibo|Pago).*")
        if answered:
            boxes += answered
            quiet = time.monotonic()
        if not done():
            quiet = time.monotonic()
    return boxes


def partial_return(run):
    """Notas de Crédito, Nuevo: the contado invoice picked from the customer's invoices, a return of one
    of its two boxes of screws (the quantity lowered in the grid), Grabar: the company's first note is
    stamped as an egreso of its own, never with an invoice's stamped file."""
    m = open_register(run, ("alt+d", "n"), "Notas de Cr.dito")
    before = len(table(run, "NotaCred"))
    _, _, width, _ = run.x.geometry(m)
    run.register_action(0)  # Nuevo
    pause(1.5)
    run.x.click(m, width - 26, 125)  # the button of Documento: the customer's invoices
    p = run.x.wait_window("Consulta de Documentos", 10)
    run.x.click(p, 150, 149)  # the second row: the contado invoice, the first is cancelled
    run.x.key("Return")
    run.x.wait_gone("Consulta de Documentos", 5)
    pause(1)
    run.x.click(m, 365, 268, double=True)  # Cantidad of the line: 2 boxes, 1 returned
    run.x.key("ctrl+a")
    run.x.type("1")
    run.x.key("Return")
    pause(0.5)
    run.shot("nota_devolucion")
    run.x.key("alt+g", window=m)  # Grabar

    def stamped():
        rows = table(run, "NotaCred")
        return len(rows) > before and stamp_of(run, rows[-1], "E")
    boxes = stamp_until(run, "nota", stamped)
    rows = table(run, "NotaCred")
    run.require(len(rows) > before, "no credit note saved; boxes: %s" % boxes)
    note = rows[-1]
    uuid = stamp_of(run, note, "E")
    run.require(uuid, "the note %s %s was not stamped; boxes: %s" % (note["SERIE"], note["FOLIO"], boxes))
    run.check(uuid not in {run.uuid, getattr(run, "other_uuid", ""), getattr(run, "ppd_uuid", "")},
              "the note took an invoice's stamp %s" % uuid)
    xml = open(xml_of(run, uuid) or os.devnull, encoding="utf-8", errors="replace").read()
    run.check('TipoDeComprobante="E"' in xml and 'Total="174.00"' in xml,
              "the note's CFDI is not an egreso of 174.00: %s" % re.findall(r'(?:TipoDeComprobante|Total)="[^"]*"', xml))
    run.close_boxes()


def new_receipt(run, m, label):
    """Nuevo in the receipts' register, the customer by its key; the boxes seen."""
    run.register_action(0)  # Nuevo
    pause(1.5)
    run.x.click(m, 500, 160)  # Clave
    run.x.type(getattr(run, "customer_key", "00002"))
    run.x.key("Return")
    pause(1)
    return run.answer_boxes(label + "_cliente")


def payment_receipt(run):
    """Pagos, Nuevo: the customer by its key, the invoice on credit picked among those it owes (its whole
    balance, 348.00), Grabar: the receipt is stamped with the payment complement naming that invoice."""
    run.require(getattr(run, "ppd_uuid", None), "no invoice on credit to pay")
    m = open_register(run, ("alt+d", "s"), "Recibos de Pago")
    before = len(table(run, "FacPagos"))
    _, _, width, _ = run.x.geometry(m)
    boxes = new_receipt(run, m, "pago")
    run.x.click(m, width - 149, 509)  # Factura...: the customer's invoices to pay
    p = run.x.wait_window("Consulta de Documentos", 10)
    run.x.click(p, 150, 119)  # the only one it owes
    run.x.key("Return")
    run.x.wait_gone("Consulta de Documentos", 5)
    pause(1)
    run.shot("pago_capturado")
    run.x.key("alt+g", window=m)  # Grabar

    def stamped():
        rows = table(run, "FacPagos")
        return len(rows) > before and stamp_of(run, rows[-1], "P")
    boxes += stamp_until(run, "pago", stamped)
    rows = table(run, "FacPagos")
    run.require(len(rows) > before, "no payment receipt saved; boxes: %s" % boxes)
    uuid = stamp_of(run, rows[-1], "P")
    run.require(uuid, "the receipt was not stamped; boxes: %s" % boxes)
    xml = open(xml_of(run, uuid) or os.devnull, encoding="utf-8", errors="replace").read()
    run.check('TipoDeComprobante="P"' in xml and run.ppd_uuid.lower() in xml.lower(),
              "the receipt's CFDI is not a payment of the invoice on credit")
    run.close_boxes()


def pdf_and_mail(run):
    """The PDF with the UUID in its text and a QR that reads the SAT's verification address; the mail
    at the fake server with the PDF and the XML attached."""
    run.require(run.uuid, "no stamped invoice")
    pdfs = [p for p in pdf_files(run) if run.uuid in os.path.basename(p).upper()]
    run.require(pdfs, "no PDF of the invoice under PDF/: %s" % pdf_files(run))
    pdf = pdfs[0]
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    run.check(run.uuid in text.upper(), "the PDF's text has no UUID %s" % run.uuid)
    png = os.path.join(run.work, "pagina")
    subprocess.run(["pdftoppm", "-r", "200", "-png", "-f", "1", "-l", "1", pdf, png], check=True)
    page = sorted(glob.glob(png + "*.png"))[0]
    shutil.copy(page, os.path.join(run.shots, "factura_pdf.png"))
    qr = subprocess.run(["zbarimg", "-q", "--raw", page], capture_output=True, text=True).stdout
    run.check("verificacfdi" in qr and run.uuid in qr.upper(), "the PDF's QR reads «%s»" % qr.strip())
    deadline = time.monotonic() + 20
    while not glob.glob(os.path.join(run.mail, "*.eml")) and time.monotonic() < deadline:
        time.sleep(0.5)
    mails = sorted(glob.glob(os.path.join(run.mail, "*.json")))
    run.require(mails, "no mail reached the SMTP server")
    if getattr(run, "road", None):
        wall, hands = time.monotonic() - run.road[0], HANDS[0] - run.road[1]
        print("Primera factura, del inicio del programa al correo recibido: %.1f s del programa "
              "(%.1f s en total, %.1f s de teclado, clics y pausas)" % (wall - hands, wall, hands), flush=True)
        run.road = None
    names = {}
    for path in mails:  # the attachments' names of each mail
        with open(path[:-5] + ".eml", "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        names[path] = [p.get_filename() or "" for p in message.iter_attachments()]
    ours = [p for p in mails if any(run.uuid in n.upper() for n in names[p])]
    run.require(ours, "no mail carries the invoice's files; attachments: %s" % list(names.values()))
    env = json.load(open(ours[0]))
    run.check(CUSTOMER["mail"] in env["to"], "mail sent to %s" % env["to"])
    with open(ours[0][:-5] + ".eml", "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    body = message.get_body(preferencelist=("plain", "html"))
    run.check((message["Subject"] or "").strip(), "the mail has no subject")
    run.check(body is not None and body.get_content().strip(), "the mail has no message")
    kinds = {os.path.splitext(n)[1].lower() for n in names[ours[0]]}
    run.check({".pdf", ".xml"} <= kinds, "the mail's attachments: %s" % names[ours[0]])


def pdf_files(run):
    return glob.glob(os.path.join(run.folder, "PDF", "**", "*.[pP][dD][fF]"), recursive=True)


def select_other_row(run):
    """A register row other than the invoice's, clicked first (the action must act on its own row)."""
    m = run.main_window()
    run.x.click(m, 511, 89)  # tab "Todos"
    run.x.click(m, 600, 171)  # second row: the other invoice
    pause(0.5)


def reprint(run):
    """Re-Emitir from the action list, with another row selected first and then the invoice's."""
    run.require(run.uuid, "no stamped invoice")
    before = {p: os.path.getmtime(p) for p in pdf_files(run)}
    stamps_before = open(os.path.join(run.pac_log, "stamps.txt")).read()
    select_other_row(run)
    m = run.main_window()
    run.x.click(m, 600, 141)  # the invoice's row (first)
    run.register_action(3)  # Re-Emitir
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        run.answer_boxes("reimpresion", timeout=1, escape=r"Factura .*")
        if any(os.path.getmtime(p) != before.get(p) for p in pdf_files(run)):
            break
    changed = [p for p in pdf_files(run) if os.path.getmtime(p) != before.get(p)]
    run.require(changed, "no PDF written again")
    text = subprocess.run(["pdftotext", max(changed, key=os.path.getmtime), "-"], capture_output=True,
                          text=True).stdout.upper()
    run.check(run.uuid in text, "the PDF written is not the selected invoice's (no UUID %s)" % run.uuid)
    run.check(open(os.path.join(run.pac_log, "stamps.txt")).read() == stamps_before,
              "the reprint stamped again")


def cancel_with_boxes(run, uuid, label, reason, sat_dialog, timeout=60):
    """Cancelar from the action list on the selected row, its boxes answered: the reason typed, the SAT's
    cancel dialog handed to `sat_dialog(w)`, any other box accepted; until the invoice of `uuid` is
    cancelled and nothing more shows for a while. The boxes seen."""
    run.register_action(1)  # Cancelar
    deadline, quiet = time.monotonic() + timeout, time.monotonic()
    seen = []
    while time.monotonic() < deadline:
        w, name = run.box(timeout=1)
        if w:
            quiet = time.monotonic()
            shot = "%s_%d.png" % (label, len(seen) + 1)
            run.x.screenshot(os.path.join(run.shots, shot))
            seen.append("«%s» (%s)" % (name, shot))
            if name.startswith("Factura:"):  # "Indique el Motivo de la Cancelación"
                run.x.type(reason, window=w)
                run.x.key("Return")
            elif name == "Cancelación de C.F.D.i.":
                sat_dialog(w)
            else:
                run.x.key("Return", window=w)
            pause(0.5)
            continue
        row = invoice_row(run, uuid)
        cancelled = row and row["STATUS"].strip() == "C"
        if (cancelled and time.monotonic() - quiet > 3) or time.monotonic() - quiet > 10:
            break
    return seen


def sat_motive(run, w, motive):
    """The SAT's motive chosen in "Cancelación de C.F.D.i." by its key."""
    run.x.click(w, 277, 73)  # Motivo de la Cancelación: its list opens
    pause(0.5)
    run.x.type(motive)
    run.x.key("Return")
    pause(0.3)


def cancel(run):
    """Cancelar from the action list: confirmed, a motive typed, then in "Cancelación de C.F.D.i." the
    SAT's motive 02 and "Solicitar Cancelación": in the same pass the provider cancels the UUID."""
    run.require(run.uuid, "no stamped invoice")
    select_other_row(run)
    m = run.main_window()
    run.x.click(m, 600, 141)

    def motive_02(w):
        sat_motive(run, w, "02")
        # "&Solicitar Cancelación" by its key: the window is as wide as its longest motive.
        run.x.key("alt+s", window=w)
    seen = cancel_with_boxes(run, run.uuid, "cancelacion", "Error en la captura", motive_02)
    row = invoice_row(run, run.uuid)
    run.require(row and row["STATUS"].strip() == "C", "the invoice is not cancelled in one pass; boxes: %s" % seen)
    console = open(os.path.join(run.pac_log, "consola.txt")).read()
    run.check("cancelar" in console.lower(), "the provider got no cancellation")
    other = invoice_row(run, getattr(run, "other_uuid", ""))
    run.check(not other or other["STATUS"].strip() != "C", "the other row was cancelled too")


def substitution(run):
    """An invoice replaced as a clerk replaces one, no UUID typed anywhere: its substitute captured with
    relation 04 and the invoice it replaces picked from the customer's stamped invoices; then Cancelar
    on the original, motive 01 and its substitute picked from the list in "Cancelación de C.F.D.i.":
    one pass leaves the original cancelled at the provider, and the substitute's CFDI relates 04 to it."""
    m = open_register(run, ("alt+d", "f"), "Facturas")
    original, boxes = capture_invoice(run, LINES[:1], "sustituida")
    uuid = stamp_of(run, original)
    run.require(uuid, "the invoice to replace was not stamped; boxes: %s" % boxes)

    def relate(m, width, height):
        """Tipo de Relación 04, then its C.F.D.i.: the list's first row, the newest stamped invoice."""
        pick_at(run, m, RELACION_X, RELACION_Y, "04")
        run.x.click(m, width - RELACIONADO_X, RELACION_Y)  # C.F.D.i.
        p = run.x.wait_window("CFDi Sustituto", 10)
        run.x.screenshot(os.path.join(run.shots, "sustituta_lista.png"))
        run.x.key("Return", window=p)
        run.x.wait_gone("CFDi Sustituto", 5)
        pause(0.5)
        return run.answer_boxes("sustituta_relacion")
    substitute, boxes = capture_invoice(run, LINES[:1], "sustituta", before_save=relate)
    new_uuid = stamp_of(run, substitute)
    run.require(new_uuid and new_uuid != uuid, "the substitute was not stamped; boxes: %s" % boxes)
    xml = open(xml_of(run, new_uuid) or os.devnull, encoding="utf-8", errors="replace").read()
    run.check(re.search(r'<cfdi:CfdiRelacionados\b[^>]*TipoRelacion="04"', xml) and uuid.lower() in xml.lower(),
              "the substitute's CFDI does not relate 04 to %s: %s" % (uuid, re.findall(r"<cfdi:CfdiRelacionad[^>]*>", xml)))

    # The original is the row before the last: Cancelar, a reason, motive 01 and the list.
    run.x.click(m, 600, 141)
    run.x.key("ctrl+End", "Up")
    pause(0.5)
    run.shot("sustitucion_renglon")

    def motive_01(w):
        sat_motive(run, w, "01")
        run.x.key("Tab", "Tab", "space", window=w)  # past the substitute's field: C.F.D.i.
        p = run.x.wait_window("CFDi Sustituto", 10)
        run.x.screenshot(os.path.join(run.shots, "sustitucion_lista.png"))
        run.x.key("Return", window=p)  # the first row: the one that relates to it
        run.x.wait_gone("CFDi Sustituto", 5)
        pause(0.5)
        run.x.screenshot(os.path.join(run.shots, "sustitucion_elegida.png"))
        run.x.key("alt+s", window=w)  # Solicitar Cancelación
    seen = cancel_with_boxes(run, uuid, "sustitucion", "Sustituida por otra factura", motive_01)
    row = invoice_row(run, uuid)
    run.require(row and row["STATUS"].strip() == "C", "the replaced invoice is not cancelled (%s); boxes: %s"
                % (row and row["STATUS"], seen))
    run.check(new_uuid in _cancel_requests(run).upper(),
              "the provider's cancellation did not name the substitute %s" % new_uuid)
    row = invoice_row(run, new_uuid)
    run.check(row and row["STATUS"].strip() == "A", "the substitute is not in force: %s" % (row and row["STATUS"]))


def _cancel_requests(run):
    """The bodies of the provider's cancellation requests."""
    out = ""
    for path in glob.glob(os.path.join(run.pac_log, "request-*.xml")):
        text = open(path, encoding="utf-8", errors="replace").read()
        if "cancelar2" in text:
            out += text
    return out


def painted(run, window):
    """False when a window shows black only (mapped, never painted)."""
    area = b"".join(run.x.window_pixels(window))
    return area.count(0) < 0.9 * len(area)


def ensure_maximized(run):
    """The register windows show maximized, so that the main window's title names the one in front:
    the customer catalog is opened and maximized when no maximized window is left."""
    m = run.main_window()
    if " - [" in run.x.xdo("getwindowname", m):
        return m
    run.menu("alt+c", "c", "Return")  # Catálogos > Clientes (two items share the C)
    run.x.click(m, 600, 59, double=True)  # its title bar, at the top of the empty window area
    run.x.wait_title(m, MAIN + r" - \[Clientes\]")
    return m


def open_and_close(keys, title, asked=None, modal=False):
    """A menu's window opened by its keys and closed with Esc. A dialog is a window of its own; a
    register window shows its title in the main window's. `asked` names a question the program asks
    before it shows the window: its screenshot is kept and it is answered with Esc (No). `modal`: the
    window must be one of its own, never a page inside the main window."""
    def step(run):
        m = ensure_maximized(run)
        base = run.x.xdo("getwindowname", m).strip()
        run.x.key(*keys, window=m)
        deadline = time.monotonic() + 6
        opened = None
        while time.monotonic() < deadline and not opened:
            q, _ = run.box(asked, timeout=0.3) if asked else (None, None)
            if q:
                run.x.screenshot(os.path.join(run.shots, "menu_%s_pregunta.png" % slug(title)))
                run.x.key("Escape", window=q)
                run.x.wait_gone(asked, 5)
                continue
            w, name = run.box(title, timeout=0.3)
            if w:
                opened = w
            elif re.fullmatch(MAIN + r" - \[" + title + r"\]", run.x.xdo("getwindowname", m).strip()):
                opened = m
        if not opened:
            names = run.x.names()
            run.x.key("Escape", "Escape", window=m)
            run.close_boxes()
            close_to(run, m, base)
            raise StepFailed("no window «%s» opened; windows: %s" % (title, names))
        run.x.screenshot(os.path.join(run.shots, "menu_%s_abierta.png" % slug(title)))
        if modal and opened == m:
            close_to(run, m, base)
            raise StepFailed("«%s» opened inside the main window, not as a window of its own" % title)
        run.x.key("Escape", window=opened)
        try:
            if opened == m:  # the main window's title no longer names it
                run.x.wait_title(m, r"(?!%s).*" % (MAIN + r" - \[" + title + r"\]$"), 2)
            else:
                run.x.wait_gone(title, 2)
        except Timeout:
            run.close_boxes()
            close_to(run, m, base)
            raise StepFailed("Esc does not close «%s»" % title)
    return step


def close_to(run, m, base):
    """Closes register windows by the maximized window's close button (at the menu bar's end) until the
    main window's title is `base` again."""
    for _ in range(2):
        if run.x.xdo("getwindowname", m).strip() == base:
            return
        run.x.click(m, 1013, 8)
        pause(0.3)


def exit_with_everything_open(run):
    """Every register of the menus opened, one over the other, an invoice open in its register's page,
    then "Salir": the program ends by itself, with no box on the way out, nothing reported in its log and
    nothing written on its standard error while it closes."""
    m = ensure_maximized(run)
    opened = []
    for keys, title in ((("alt+c", "Return"), "Conceptos"), (("alt+c", "a"), "Alumnos"),
                        (("alt+d", "b"), "Bit.coras"), (("alt+d", "f"), "Facturas"), (("alt+d", "s"), "Recibos de Pago"),
                        (("alt+d", "n"), "Notas de Cr.dito"), (("alt+d", "d"), "Addendas"),
                        (("alt+r", "f", "Return"), "Relaci.n de Facturas Canceladas")):
        run.x.key(*keys, window=m)
        try:
            run.x.wait_title(m, MAIN + r" - \[" + title + r"\]", 6)
            opened.append(title)
        except Timeout:
            run.check(False, "«%s» did not open" % title)
    # The invoices' register in front again, its first invoice opened with Consultar.
    run.x.key("alt+d", "f", window=m)
    run.x.wait_title(m, MAIN + r" - \[Facturas\]", 6)
    run.x.click(m, 600, 141)
    run.register_action(2)  # Consultar
    pause(1.5)
    run.shot("salir_todo_abierto")
    log = run.program.log.name
    run.program.log.flush()
    said_before = os.path.getsize(log)
    run.menu("alt+s")
    deadline = time.monotonic() + 20
    boxes = []
    while run.program.running() and time.monotonic() < deadline:
        b, name = run.box(r"(?!" + MAIN + ").*", timeout=0.5)
        if b:
            shot = "salir_caja_%d.png" % (len(boxes) + 1)
            run.x.screenshot(os.path.join(run.shots, shot))
            boxes.append("«%s» (%s)" % (name, shot))
            run.x.key("alt+s" if "salir" in name.lower() else "Return", window=b)
    run.require(not run.program.running(), "the program is still running after Salir; boxes: %s" % boxes)
    status = run.program.proc.returncode
    text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
    run.check(status == 0, "the program ended with status %s" % status)
    run.check(not re.search(r"terminate called|Error no atendido|no está abierto", text),
              "the program's log reports on the way out:\n" + text[-2000:])
    said = open(log, "rb").read()[said_before:].decode("utf-8", "replace") if os.path.exists(log) else ""
    run.check(not said.strip(), "the program wrote on its standard error while closing:\n" + said[-2000:])
    run.check(len(opened) >= 6, "only %s were open" % opened)
    run.check(not [b for b in boxes if "salir" not in b.lower()], "boxes on the way out: %s" % boxes)


def substitute_receipt(run):
    """Pagos, Nuevo: relation 04 on the tab "CFDi Relacionados", the receipt of the invoice on credit
    picked with "C.F.D.i." among the customer's stamped receipts (its payment copied onto the page,
    nothing typed), Grabar: the substitute is stamped with the replaced receipt's installment and
    previous balance. Then Cancelar on the replaced receipt: its payment moves to the substitute, and
    the invoice, the customer and the receipt in force still say that nothing is owed."""
    run.require(getattr(run, "ppd_uuid", None), "no invoice on credit")
    m = open_register(run, ("alt+d", "s"), "Recibos de Pago")
    receipts = table(run, "FacPagos")
    run.require(receipts, "no receipt to replace")
    original = receipts[-1]
    original_uuid = stamp_of(run, original, "P")
    run.require(original_uuid, "the receipt to replace is not stamped")
    invoice = invoice_row(run, run.ppd_uuid)
    owed = (invoice["SALDO"], next(c["SALDO"] for c in table(run, "Clientes")
                                   if c["CLAVE"].strip() == invoice["CLIENTE"].strip()))
    _, _, width, _ = run.x.geometry(m)
    boxes = new_receipt(run, m, "sustituto")
    run.x.click(m, *RELACION_TAB)  # the tab "CFDi Relacionados"
    pause(0.5)
    pick_at(run, m, RELACION_TIPO[0], RELACION_TIPO[1], "04")  # Tipo Relación: 04
    run.x.click(m, width - RELACION_BOTON_X, RELACION_BOTON_Y)  # C.F.D.i.: the customer's stamped receipts
    b, name = run.box("Pagos", timeout=10)
    run.require(b, "no list of receipts to replace; windows: %s" % run.x.names())
    run.shot("sustituto_lista")
    run.x.key("Return", window=b)  # the only one
    pause(1)
    run.shot("sustituto_capturado")
    run.x.key("alt+g", window=m)  # Grabar

    def stamped():
        rows = table(run, "FacPagos")
        return len(rows) > len(receipts) and stamp_of(run, rows[-1], "P")
    boxes += stamp_until(run, "sustituto", stamped)
    rows = table(run, "FacPagos")
    run.require(len(rows) > len(receipts), "no substitute saved; boxes: %s" % boxes)
    uuid = stamp_of(run, rows[-1], "P")
    run.require(uuid, "the substitute was not stamped; boxes: %s" % boxes)
    xml = open(xml_of(run, uuid) or os.devnull, encoding="utf-8", errors="replace").read()
    run.check('TipoRelacion="04"' in xml and original_uuid.lower() in xml.lower(),
              "the substitute does not relate 04 to the receipt it replaces")
    run.check('NumParcialidad="1"' in xml and 'ImpSaldoInsoluto="0.00"' in xml,
              "the substitute is not the replaced installment: %s"
              % re.findall(r'(?:NumParcialidad|ImpSaldoAnt|ImpSaldoInsoluto)="[^"]*"', xml))
    run.close_boxes()

    # Cancelar on the replaced receipt (the first row of the list): the local step.
    run.x.click(m, 600, 141)
    run.register_action(1)
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline:
        w, name = run.box(timeout=1)
        if w:
            run.x.screenshot(os.path.join(run.shots, "sustituto_cancelacion_%s.png" % slug(name)))
            if "Motivo" in name or name.startswith("Recibo"):
                run.x.type("Forma de pago equivocada", window=w)
            run.x.key("Return", window=w)
            pause(0.5)
            continue
        if next((r for r in table(run, "FacPagos") if r["FOLIO"] == original["FOLIO"]))["STATUS"].strip() != "A":
            break
    run.close_boxes()
    replaced = next(r for r in table(run, "FacPagos") if r["FOLIO"] == original["FOLIO"])
    run.require(replaced["STATUS"].strip() in ("S", "C"), "the replaced receipt was not cancelled")
    invoice = invoice_row(run, run.ppd_uuid)
    customer = next(c["SALDO"] for c in table(run, "Clientes") if c["CLAVE"].strip() == invoice["CLIENTE"].strip())
    run.check((invoice["SALDO"], customer) == owed,
              "after the substitution the invoice owes %s and the customer %s (before: %s)"
              % (invoice["SALDO"], customer, owed))
    paid = [r for r in table(run, "CFDPgRel") if r["FOLIO"] == rows[-1]["FOLIO"]]
    run.check(paid and all(r["SALDOINSOL"] == invoice["SALDO"] for r in paid),
              "the receipt in force says %s is left" % [r["SALDOINSOL"] for r in paid])


def slug(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower().replace(".*", "")).strip("_")[:30]


# One row per step, in order: name, function, and the known fault it waits for (None: must pass).
STEPS = [
    ("primera_ejecucion", first_run, None),
    ("primer_supervisor", first_supervisor, None),
    ("ingreso", log_in, None),
    ("empresa", company, None),
    ("certificado", certificate, None),
    ("proveedor", provider, None),
    ("correo", mail_server, None),
    ("cliente", customer, None),
    ("cliente_credito", customer_credit, None),
    ("factura", invoice, None),
    ("pdf_y_correo", pdf_and_mail, None),
    ("reimpresion", reprint, None),
    ("cancelacion", cancel, None),
    ("factura_dolares", dollar_invoice, None),
    ("factura_credito", credit_invoice, None),
    ("factura_credito_papel", credit_invoice_paper, None),
    ("recibo_de_pago", payment_receipt, None),
    ("nota_devolucion", partial_return, None),
    ("sustitucion", substitution, None),
    # Each menu's windows, by the keys a clerk presses on the main window, and the title that shows.
    # The keys reach their item when every item of the menu is enabled.
    ("menu_conceptos", open_and_close(("alt+c", "Return"), "Conceptos"), None),
    ("menu_alumnos", open_and_close(("alt+c", "a"), "Alumnos"), None),
    ("menu_bitacoras", open_and_close(("alt+d", "b"), "Bit.coras"), None),
    ("menu_addendas", open_and_close(("alt+d", "d"), "Addendas"), None),
    ("menu_canceladas", open_and_close(("alt+r", "f", "Return"), "Relación de Facturas Canceladas"), None),
    ("menu_usuarios", open_and_close(("alt+h", "u"), "Control de Accesos"), None),
    ("menu_parametros", open_and_close(("alt+h", "m", "Return"), "Parámetros"), None),
    # Normalising first asks whether to make a backup ("Normalización de Datos"); No, then its window.
    ("menu_normalizacion", open_and_close(("alt+h", "m", "Down", "Return"), "Normalizar Datos.*",
                                          asked="Normalizaci.n de Datos"), None),
    ("menu_reindexar", open_and_close(("alt+h", "m", "r"), "Reindex.*"), None),
    ("menu_respaldo", open_and_close(("alt+h", "m", "Up", "Up", "Up", "Return"), "Respaldo.*"), None),
    ("menu_depuracion", open_and_close(("alt+h", "m", "Up", "Up", "Return"), "Depuraci.n.*", modal=True),
     None),
    ("menu_importar", open_and_close(("alt+h", "m", "Up", "Return"), ".*Importa.*"), None),
    ("menu_calculadora", open_and_close(("alt+h", "c"), ".*Calculadora.*"), None),
    ("menu_correo", open_and_close(("alt+h", "s"), "Configuración de Correo"), None),
    ("menu_pac", open_and_close(("alt+p", "Return"), "Configuración de SAT-PAC-Timbrados"), None),
    ("menu_acerca_de", open_and_close(("alt+a", "c"), "Acerca de.*"), None),
    ("menu_informacion", open_and_close(("alt+a", "i"), "Información.*"), None),
    # "&SAT" and "&SPEI" share the S: the first S opens SAT, its last item is "Actualizar Catálogos".
    # With no distribution server the window first says it keeps the shipped list.
    ("menu_catalogos_sat", open_and_close(("alt+a", "s", "Up", "Return"), ".*Cat.logos.*",
                                          asked="¡ATENCIÓN!", modal=True), None),
    ("recibo_sustituto", substitute_receipt, None),
    ("salir_todo_abierto", exit_with_everything_open, None),
]


# Faults seen only under a window manager: from the named step on, every step waits for it.
WM_FAULTS = {}


def known_fault(args, n):
    """The known fault the n-th step (from 1) waits for: its own, or its window manager's."""
    name, _, fault = STEPS[n - 1]
    first, wm_fault = WM_FAULTS.get(args.wm, (None, None))
    names = [s[0] for s in STEPS]
    if not fault and first in names and names.index(first) <= names.index(name):
        return wm_fault
    return fault


def on_alarm(signum, frame):
    raise Timeout("step timed out")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--fakes", required=True)
    ap.add_argument("--shared", required=True)
    ap.add_argument("--step-timeout", type=int, default=150)
    ap.add_argument("--only", default="", help="stop after this step (for working on the test)")
    ap.add_argument("--keep", action="store_true", help="leave the program and X running at the end")
    ap.add_argument("--wm", choices=("none", "openbox"), default="none",
                    help="the window manager the program runs under (none: a bare display)")
    args = ap.parse_args()
    missing = missing_tools() + (["openbox"] if args.wm == "openbox" and not shutil.which("openbox") else [])
    if missing:
        print("SKIP: missing %s" % ", ".join(missing))
        return 77
    if not os.path.isdir(os.path.join(args.shared, "sat")):
        print("SKIP: no SAT material in %s" % args.shared)
        return 77

    work = tempfile.mkdtemp(prefix="noravik-e2e-")
    shots = os.path.join(os.environ.get("NORAVIK_SHOTS_DIR") or work,
                         "primer_dia" if args.wm == "none" else "primer_dia_" + args.wm)
    os.makedirs(shots, exist_ok=True)
    for old in glob.glob(os.path.join(shots, "*.png")):
        os.remove(old)
    xvfb = Xvfb()
    run = Run(args, timed_hands(Screen(xvfb.display, managed=args.wm != "none")), work, shots)
    os.makedirs(os.path.join(run.home, ".config"))
    wm = Openbox(xvfb.display, run.work) if args.wm == "openbox" else None
    os.makedirs(os.path.join(run.home, "run"), mode=0o700)
    csd = os.path.join(work, "csd")
    os.makedirs(csd)
    run.csd = make_csd(csd)
    stand_ins(run)
    print("work folder %s, screenshots %s, display %s" % (work, shots, xvfb.display), flush=True)
    signal.signal(signal.SIGALRM, on_alarm)
    unexpected = 0
    try:
        start_servers(run)
        for n, (name, step, _) in enumerate(STEPS, 1):
            fault = known_fault(args, n)
            shot = "%02d_%s.png" % (n, name)
            run.soft = []
            error = None
            signal.alarm(args.step_timeout)
            began = time.monotonic()
            try:
                step(run)
                if run.soft:
                    error = "; ".join(run.soft)
            except (StepFailed, Timeout, RuntimeError, OSError, ValueError, KeyError, IndexError) as e:
                error = str(e) or type(e).__name__
                if not isinstance(e, (StepFailed, Timeout)):
                    error += "\n" + traceback.format_exc(limit=3)
            finally:
                signal.alarm(0)
            if error:
                shot = "%02d_%s_falla.png" % (n, name)
            try:
                run.x.screenshot(os.path.join(shots, shot))
            except (OSError, ValueError, subprocess.SubprocessError):
                shot = "(sin captura)"
            shot += " %ds" % (time.monotonic() - began)
            if error and fault:
                print("FALLA ESPERADA  %-18s %s\n    por: %s\n    %s" % (name, shot, fault, error), flush=True)
            elif error:
                unexpected += 1
                print("FALLA           %-18s %s\n    %s" % (name, shot, error), flush=True)
            elif fault:
                print("PASA, se esperaba falla  %-18s %s (%s)" % (name, shot, fault), flush=True)
            else:
                print("PASA            %-18s %s" % (name, shot), flush=True)
            if error:
                try:
                    run.close_boxes()
                except (RuntimeError, OSError, Timeout):
                    pass
            if error and fault and fault == WM_FAULTS.get(args.wm, (None, None))[1]:
                print("the remaining steps wait for the same fault under %s: they are not run" % args.wm, flush=True)
                break
            if name == args.only:
                break
            if run.program and not run.program.running():
                print("the program ended (status %s): the remaining steps are not run" % run.program.proc.returncode)
                unexpected += sum(1 for later in range(n + 1, len(STEPS) + 1) if not known_fault(args, later))
                break
    finally:
        if args.keep:
            kept = [p.proc.pid for p in (run.program, run.pac, run.smtp, wm) if p] + [xvfb.proc.pid]
            print("kept: DISPLAY=%s, work %s, process ids %s" % (xvfb.display, work, " ".join(map(str, kept))))
        else:
            for p in (run.program, run.pac, run.smtp, wm):
                if p:
                    p.stop()
            xvfb.stop()
    if unexpected or args.keep:
        print("program logs: %s" % " ".join(glob.glob(os.path.join(work, "programa-*.log"))))
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
