"""A certification provider (PAC) that really stamps, on 127.0.0.1, for the connector tests.

Python stdlib HTTP and TLS, RSA by python3-cryptography, the SAT's stylesheets run by xsltproc.
Prints "PORT <n>" once it listens; then, line by line: "REQUEST <n> <operation> <path>" for every call
(the raw body saved as request-<n>.xml in --log-dir), "STAMPED <uuid>" for every new stamp (also
appended to stamps.txt as "uuid serie folio rfc"), "STALLED" when a call waits for a "release" line on
stdin, "FIRMA <n> <ms> <total ms>" after every timbrar with the milliseconds it spent checking the seal
and signing (also sent in the header X-Tiempo-Firma-Ms) and in the whole call. Its own certificate (the stamps' SelloSAT) is
written to --log-dir as pac.cer.pem; every connection it accepts adds the client's "address:port" line to
conexiones.txt there.

Operations (rpc/encoded, namespace urn:ws_api; the WSDL at any path + "?wsdl"):
  timbrar(apikey, xmlCFDI)                 checks the Sello, adds a TimbreFiscalDigital 1.1; the same
                                           sealed voucher again answers CFDI307 with the first stamp
  cancelar2(apikey, keyCSD, cerCSD, passCSD, uuid, rfcEmisor, rfcReceptor, total, motivo,
            folioSustitucion)              checks key, password, pair, RFC, Total and the motive
  consultarCFDI(apikey, uuid)              200 with the stamped XML; 206 with {"xml", "acuse"}
  consultarEstado(apikey, uuid)            200 with the CFDI's standing at the SAT (an XML document:
                                           Vigente, or Cancelado once cancelled here); 205 unknown
  consultarCreditosDisponibles(apikey)     200 with the credits left
  consultarRFC69B(apikey, rfc)             200 with the listing (RFCs starting "EFO"), 100 not listed,
                                           201 for a malformed RFC
Scripts, by the last segment of the path (".../pac/<script>"):
  307 25 812 700   answer that code (25 and 812 stamp and name the UUID; 307 stamps and sends the XML)
  vacio            HTTP 200 with an empty body        noxml   code 200 with data that is no XML
  falla            HTTP 500 with a SOAP Fault         404     HTTP 404 for everything (WSDL too)
  pausa            waits for a "release" line first   corta   stamps, then drops the connection
  500              code 500 for every call
Taxpayers: when --log-dir holds padron.txt ("RFC|NOMBRE" lines, read at every call), a voucher whose
receiver is listed under another name is refused with CFDI40145, as the SAT's list of taxpayers does.
A cancellation without a motive is refused with 313, as the SAT does.
"""
import argparse
import base64
import datetime
import decimal
import hashlib
import json
import os
import re
import subprocess
import threading
import time
import uuid as uuidlib
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import NameOID

import fake_http

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
TFD_NS = "http://www.sat.gob.mx/TimbreFiscalDigital"
PAC_RFC = "SPR190613I52"
OPERATIONS = {
    "timbrar": ["apikey", "xmlCFDI"],
    "cancelar2": ["apikey", "keyCSD", "cerCSD", "passCSD", "uuid", "rfcEmisor", "rfcReceptor", "total",
                  "motivo", "folioSustitucion"],
    "consultarCFDI": ["apikey", "uuid"],
    "consultarEstado": ["apikey", "uuid"],
    "consultarCreditosDisponibles": ["apikey"],
    "consultarRFC69B": ["apikey", "rfc"],
}
SCRIPTS = {"307", "25", "812", "700", "vacio", "noxml", "falla", "404", "pausa", "corta", "500"}


def wsdl():
    messages, ports, bindings = [], [], []
    for op, parts in OPERATIONS.items():
        p = "".join('<part name="%s" type="xsd:string"/>' % n for n in parts)
        messages.append('<message name="%sRequest">%s</message>' % (op, p))
        messages.append('<message name="%sResponse"><part name="return" type="tns:Respuesta"/></message>' % op)
        ports.append('<operation name="%s"><input message="tns:%sRequest"/><output message="tns:%sResponse"/>'
                     '</operation>' % (op, op, op))
        body = ('<soap:body use="encoded" namespace="urn:ws_api" '
                'encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"/>')
        bindings.append('<operation name="%s"><soap:operation soapAction="urn:ServicioTimbradoWS#%s" style="rpc"/>'
                        '<input>%s</input><output>%s</output></operation>' % (op, op, body, body))
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:tns="urn:ws_api" xmlns:xsd="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:ws_api">
%s
<portType name="ServicioTimbradoWSPort">%s</portType>
<binding name="ServicioTimbradoWSBinding" type="tns:ServicioTimbradoWSPort">
<soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>%s</binding>
<service name="ServicioTimbradoWS"><port name="ServicioTimbradoWSPort" binding="tns:ServicioTimbradoWSBinding">
<soap:address location="https://127.0.0.1/ws/timbrado"/></port></service>
</definitions>
""" % ("\n".join(messages), "".join(ports), "".join(bindings))).encode()


def envelope(op, code, message, data=""):
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:ns1="urn:ws_api"
 xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<SOAP-ENV:Body><ns1:%sResponse><return xsi:type="ns1:Respuesta"><code xsi:type="xsd:string">%s</code>\
<message xsi:type="xsd:string">%s</message><data xsi:type="xsd:string">%s</data></return></ns1:%sResponse>\
</SOAP-ENV:Body></SOAP-ENV:Envelope>""" % (op, escape(code), escape(message), escape(data), op)).encode()


FAULT = ("""<?xml version="1.0" encoding="UTF-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>
<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Error interno del servicio de timbrado</faultstring>
<faultactor>urn:ws_api</faultactor><detail>sin detalle</detail></SOAP-ENV:Fault>
</SOAP-ENV:Body></SOAP-ENV:Envelope>""").encode()


class Pac:
    def __init__(self, args, console):
        self.log_dir = args.log_dir
        self.sat = args.sat_dir
        self.console = console
        self.say = console.say
        self.lock = threading.Lock()
        self.by_seal = {}    # digest of the voucher's Sello -> uuid
        self.stamps = {}     # uuid -> {"xml", "rfc", "receptor", "total", "serie", "folio"}
        self.cancelled = {}  # uuid -> acknowledgement
        self.key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "PAC de pruebas"),
                          x509.NameAttribute(NameOID.X500_UNIQUE_IDENTIFIER, PAC_RFC)])
        now = datetime.datetime.utcnow()
        self.cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
                     .public_key(self.key.public_key()).serial_number(30001000000500003456)
                     .not_valid_before(now - datetime.timedelta(days=1))
                     .not_valid_after(now + datetime.timedelta(days=30))
                     .sign(self.key, hashes.SHA256()))
        self.cert_number = "30001000000500003456"
        with open(os.path.join(self.log_dir, "pac.cer.pem"), "wb") as f:
            f.write(self.cert.public_bytes(serialization.Encoding.PEM))

    def xslt(self, stylesheet, document):
        r = subprocess.run(["xsltproc", "--nonet", stylesheet, "-"], input=document, capture_output=True)
        if r.returncode != 0:
            raise ValueError(r.stderr.decode(errors="replace"))
        return r.stdout

    def stylesheet(self, version):
        base = os.path.join(self.sat, "www.sat.gob.mx", "sitio_internet", "cfd")
        if version == "3.3":
            return os.path.join(base, "3", "cadenaoriginal_3_3", "cadenaoriginal_3_3.xslt")
        return os.path.join(base, "4", "cadenaoriginal_4_0", "cadenaoriginal_4_0.xslt")

    # ---- timbrar ----
    def check_seal(self, cfdi_bytes, root):
        cadena = self.xslt(self.stylesheet(root.get("Version")), cfdi_bytes)
        cert = x509.load_der_x509_certificate(base64.b64decode(root.get("Certificado", "")))
        cert.public_key().verify(base64.b64decode(root.get("Sello", "")), cadena, padding.PKCS1v15(),
                                 hashes.SHA256())

    def stamp(self, cfdi_text, root):
        u = str(uuidlib.uuid4()).upper()
        fecha = datetime.datetime.now().replace(microsecond=0).isoformat()
        attrs = [("Version", "1.1"), ("UUID", u), ("FechaTimbrado", fecha), ("RfcProvCertif", PAC_RFC),
                 ("SelloCFD", root.get("Sello")), ("NoCertificadoSAT", self.cert_number)]
        ns = ('xmlns:tfd="%s" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
              'xsi:schemaLocation="%s http://www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/'
              'TimbreFiscalDigitalv11.xsd"' % (TFD_NS, TFD_NS))
        plain = "".join(" %s=%s" % (k, quoteattr(v)) for k, v in attrs)
        tfd_xslt = os.path.join(self.sat, "www.sat.gob.mx", "sitio_internet", "cfd", "TimbreFiscalDigital",
                                "cadenaoriginal_TFD_1_1.xslt")
        cadena = self.xslt(tfd_xslt, ('<?xml version="1.0" encoding="UTF-8"?><tfd:TimbreFiscalDigital %s%s/>'
                                      % (ns, plain)).encode())
        sello = base64.b64encode(self.key.sign(cadena, padding.PKCS1v15(), hashes.SHA256())).decode()
        tfd = "<tfd:TimbreFiscalDigital %s%s SelloSAT=%s/>" % (ns, plain, quoteattr(sello))
        # The voucher's own bytes stay as they came; the stamp goes into its Complemento.
        m = re.search(r"</(\w+:)?Complemento>", cfdi_text)
        if m:
            stamped = cfdi_text[:m.start()] + tfd + cfdi_text[m.start():]
        else:
            m = re.search(r"<(\w+:)?Addenda[\s>]", cfdi_text) or re.search(r"</(\w+:)?Comprobante>\s*$", cfdi_text)
            prefix = m.group(1) or ""
            stamped = (cfdi_text[:m.start()] + "<%sComplemento>%s</%sComplemento>" % (prefix, tfd, prefix)
                       + cfdi_text[m.start():])
        emisor = root.find("{*}Emisor")
        receptor = root.find("{*}Receptor")
        record = {"xml": stamped, "rfc": emisor.get("Rfc") if emisor is not None else "",
                  "receptor": receptor.get("Rfc") if receptor is not None else "", "total": root.get("Total"),
                  "serie": root.get("Serie", ""), "folio": root.get("Folio", "")}
        return u, record

    def timbrar(self, script, args, timing):
        text = args[1] if len(args) > 1 else ""
        if not args or not args[0]:
            return "301", "La clave de acceso (apikey) es obligatoria", ""
        try:
            root = ET.fromstring(text.encode())
        except ET.ParseError as e:
            return "301", "XML mal formado: %s" % e, ""
        t0 = time.perf_counter()
        try:
            self.check_seal(text.encode(), root)
        except Exception as e:  # noqa: BLE001 - any failure is a bad seal
            timing.append(time.perf_counter() - t0)
            return "302", "Sello mal formado o inválido (%s)" % type(e).__name__, ""
        digest = hashlib.sha256(root.get("Sello", "").encode()).hexdigest()
        with self.lock:
            first = self.by_seal.get(digest)
        if first:
            timing.append(time.perf_counter() - t0)
            rec = self.stamps[first]
            if script in ("25", "812"):
                return script, "Comprobante timbrado previamente: %s" % first, first
            return "CFDI307", "Comprobante timbrado previamente", rec["xml"]
        refused = self.padron_refusal(root)
        if refused:
            timing.append(time.perf_counter() - t0)
            return refused
        u, rec = self.stamp(text, root)
        timing.append(time.perf_counter() - t0)
        with self.lock:
            self.by_seal[digest] = u
            self.stamps[u] = rec
            with open(os.path.join(self.log_dir, "stamps.txt"), "a", encoding="utf-8") as f:
                f.write("%s %s %s %s\n" % (u, rec["serie"], rec["folio"], rec["rfc"]))
        self.say("STAMPED " + u)
        if script in ("25", "812"):
            return script, "Comprobante timbrado previamente: %s" % u, u
        if script == "307":
            return "CFDI307", "Comprobante timbrado previamente", rec["xml"]
        return "200", "Comprobante timbrado satisfactoriamente", rec["xml"]

    def padron_refusal(self, root):
        path = os.path.join(self.log_dir, "padron.txt")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            padron = dict(line.rstrip("\n").split("|", 1) for line in f if "|" in line)
        receptor = root.find("{http://www.sat.gob.mx/cfd/4}Receptor")
        if receptor is None or receptor.get("Rfc") not in padron:
            return None
        if receptor.get("Nombre") != padron[receptor.get("Rfc")]:
            return ("CFDI40145", "El campo Nombre del receptor, debe pertenecer al nombre asociado al RFC "
                    "registrado en el campo Rfc del Receptor.", "")
        return None

    # ---- cancelar2 ----
    def acuse(self, u, rfc):
        fecha = datetime.datetime.now().replace(microsecond=0).isoformat()
        return ('<?xml version="1.0" encoding="UTF-8"?><Acuse Fecha="%s" RfcEmisor=%s>'
                '<Folios><UUID>%s</UUID><EstatusUUID>201</EstatusUUID></Folios></Acuse>' % (fecha, quoteattr(rfc), u))

    def cancelar2(self, args):
        args = args + [""] * (10 - len(args))
        key_b64, cer_b64, password, u, rfc, receptor, total, motivo, sustituto = args[1:10]
        try:
            key = serialization.load_der_private_key(base64.b64decode(key_b64), password.encode())
        except Exception:  # noqa: BLE001
            return "310", "La contraseña no corresponde a la llave privada", ""
        try:
            cert = x509.load_der_x509_certificate(base64.b64decode(cer_b64))
        except Exception:  # noqa: BLE001
            return "311", "El certificado no es válido", ""
        pub = serialization.PublicFormat.SubjectPublicKeyInfo
        if (key.public_key().public_bytes(serialization.Encoding.DER, pub)
                != cert.public_key().public_bytes(serialization.Encoding.DER, pub)):
            return "311", "La llave privada no corresponde al certificado", ""
        rec = self.stamps.get(u.upper())
        if rec is None:
            return "205", "UUID no encontrado", ""
        if rfc != rec["rfc"] or receptor != rec["receptor"]:
            return "314", "El RFC no corresponde al CFDI", ""
        if not re.fullmatch(r"\d+\.\d{2}", total) or decimal.Decimal(total) != decimal.Decimal(rec["total"]):
            return "312", "El total no corresponde al CFDI", ""
        if motivo not in ("01", "02", "03", "04"):
            return "313", "El motivo de cancelación no es válido: '%s'" % motivo, ""
        if motivo == "01" and not sustituto:
            return "313", "El motivo 01 requiere el folio de sustitución", ""
        with self.lock:
            if u.upper() in self.cancelled:
                return "202", "UUID Previamente cancelado", json.dumps({"acuse": self.cancelled[u.upper()]})
            self.cancelled[u.upper()] = self.acuse(u.upper(), rfc)
            return "201", "Solicitud de cancelación exitosa", json.dumps({"acuse": self.cancelled[u.upper()]})

    def consultar(self, args):
        u = (args[1] if len(args) > 1 else "").upper()
        rec = self.stamps.get(u)
        if rec is None:
            return "205", "UUID no encontrado", ""
        if u in self.cancelled:
            return "206", "CFDI cancelado", json.dumps({"xml": rec["xml"], "acuse": self.cancelled[u]})
        return "200", "CFDI encontrado", rec["xml"]

    def estado(self, args):
        u = (args[1] if len(args) > 1 else "").upper()
        if u not in self.stamps:
            return "205", "UUID no encontrado", ""
        cancelled = u in self.cancelled
        fields = [("Correcto", "true"), ("CodigoEstatus", "S - Comprobante obtenido satisfactoriamente."),
                  ("EsCancelable", "false" if cancelled else "true"),
                  ("Estado", "Cancelado" if cancelled else "Vigente"),
                  ("EstatusCancelacion", "Cancelado sin aceptación" if cancelled else "")]
        body = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in fields)
        return "200", "Consulta exitosa", ('<?xml version="1.0" encoding="UTF-8"?><ConsultaEstatus>%s'
                                           '<RespuestaSat><Mensaje>%s</Mensaje></RespuestaSat></ConsultaEstatus>'
                                           % (body, "Consulta realizada al SAT"))

    def rfc69b(self, args):
        rfc = args[1] if len(args) > 1 else ""
        if not re.fullmatch(r"[A-ZÑ&]{3,4}\d{6}[A-Z\d]{3}", rfc):
            return "201", "El RFC no tiene un formato válido", ""
        if rfc.startswith("EFO"):
            return "200", "RFC encontrado en la lista", json.dumps(
                {"rfc": rfc, "situacion": "Definitivo", "fechaPublicacion": "2020-01-15"}, ensure_ascii=False)
        return "100", "RFC no encontrado en la lista", json.dumps({"rfc": rfc, "situacion": "Sin registro"})


def make_handler(pac):
    class Handler(fake_http.Handler):
        def setup(self):
            super().setup()
            with pac.console.lock, open(os.path.join(pac.log_dir, "conexiones.txt"), "a") as f:
                f.write("%s:%d\n" % self.client_address)

        def script(self):
            last = self.path.split("?")[0].rstrip("/").rsplit("/", 1)[-1]
            return last if last in SCRIPTS else ""

        def do_GET(self):
            if self.script() == "404" or not self.path.endswith("?wsdl"):
                self.send(404, b"")
            else:
                self.send(200, wsdl())

        def do_POST(self):
            started = time.perf_counter()
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            n = pac.console.next_call()
            with open(os.path.join(pac.log_dir, "request-%d.xml" % n), "wb") as f:
                f.write(body)
            script = self.script()
            op, args = "", []
            try:
                call = ET.fromstring(body).find("{%s}Body" % ENV)[0]
                op = call.tag.split("}")[-1]
                args = [c.text or "" for c in call]
            except Exception:  # noqa: BLE001
                pass
            pac.say("REQUEST %d %s %s" % (n, op, self.path))
            if script == "404":
                return self.send(404, b"")
            if script == "pausa":
                pac.console.stall()
            if script == "falla":
                return self.send(500, FAULT)
            if script == "vacio":
                return self.send(200, b"")
            name = {k.lower(): k for k in OPERATIONS}.get(op.lower())
            if name is None:
                return self.send(500, FAULT)
            timing = []
            if script == "500":
                code, message, data = "500", "Error en el servicio", ""
            elif script == "700":
                code, message, data = "700", "Timbrado rechazado: cuenta sin créditos", ""
            elif script == "noxml" and name == "timbrar":
                code, message, data = "200", "Comprobante timbrado satisfactoriamente", "esto no es XML <"
            elif name == "timbrar":
                code, message, data = pac.timbrar(script, args, timing)
            elif name == "cancelar2":
                code, message, data = pac.cancelar2(args)
            elif name == "consultarCFDI":
                code, message, data = pac.consultar(args)
            elif name == "consultarEstado":
                code, message, data = pac.estado(args)
            elif name == "consultarCreditosDisponibles":
                code, message, data = "200", "Créditos disponibles", str(1000 - len(pac.stamps))
            else:
                code, message, data = pac.rfc69b(args)
            if script == "corta" and name == "timbrar":
                self.close_connection = True
                self.connection.shutdown(2)
                return
            ms = "%.3f" % (sum(timing) * 1000)
            if name == "timbrar":
                pac.say("FIRMA %d %s %.3f" % (n, ms, (time.perf_counter() - started) * 1000))
            self.send(200, envelope(name, code, message, data), headers=[("X-Tiempo-Firma-Ms", ms)])

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log-dir", required=True)
    ap.add_argument("--sat-dir", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    os.makedirs(args.log_dir, exist_ok=True)
    console = fake_http.Console()
    pac = Pac(args, console)
    fake_http.serve(make_handler(pac), console, args.cert, args.key)

if __name__ == "__main__":
    main()
