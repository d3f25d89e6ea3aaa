"""A scripted SOAP 1.1 service on 127.0.0.1 for the HTTPS and SOAP layer tests (stdlib only).

Prints "PORT <n>" once it listens, and "REQUEST <method> <path>" for every request, the body of
each POST saved as request-<n>.xml in --log-dir and its SOAPAction header as request-<n>.action.
Paths:
  /svc        serves its WSDL at ?wsdl; answers code 200, a message and, as data, the text of the
              request's second part (what the server understood, to check escaping)
  /nowsdl     no WSDL (404); answers as /svc
  /fault      HTTP 500 with a SOAP Fault
  /empty      HTTP 200 with an empty body
  /noresult   an envelope with an empty body
  /notxml     HTTP 200 with a text that is no XML
  /missing    HTTP 404 for everything
  /stall      prints "STALLED" on receiving the call and answers only when a line arrives on
              stdin (one line, one stalled call)
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

ENV = "http://schemas.xmlsoap.org/soap/envelope/"

WSDL = """<?xml version="1.0" encoding="UTF-8"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:tns="urn:prueba" xmlns:xsd="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:prueba">
  <message name="TimbrarRequest"><part name="llaveApi" type="xsd:string"/><part name="documento" type="xsd:string"/></message>
  <message name="TimbrarResponse"><part name="return" type="tns:Respuesta"/></message>
  <portType name="PruebaPort">
    <operation name="Timbrar"><input message="tns:TimbrarRequest"/><output message="tns:TimbrarResponse"/></operation>
  </portType>
  <binding name="PruebaBinding" type="tns:PruebaPort">
    <soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Timbrar">
      <soap:operation soapAction="urn:prueba#Timbrar" style="rpc"/>
      <input><soap:body use="encoded" namespace="urn:prueba" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"/></input>
      <output><soap:body use="encoded" namespace="urn:prueba" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"/></output>
    </operation>
  </binding>
  <service name="Prueba"><port name="PruebaPort" binding="tns:PruebaBinding"><soap:address location="https://127.0.0.1/svc"/></port></service>
</definitions>
"""

FAULT = """<?xml version="1.0" encoding="UTF-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>
<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Clave de acceso inválida</faultstring>
<faultactor>urn:prueba</faultactor><detail><motivo>la clave no existe</motivo></detail></SOAP-ENV:Fault>
</SOAP-ENV:Body></SOAP-ENV:Envelope>"""


def answer(data):
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:ns1="urn:prueba">
<SOAP-ENV:Body><ns1:Respuesta><return><code>200</code><message>Éxito</message><data>%s</data></return>
</ns1:Respuesta></SOAP-ENV:Body></SOAP-ENV:Envelope>""" % escape(data))


def second_part(body):
    try:
        root = ET.fromstring(body)
        call = list(root.find("{%s}Body" % ENV))[0]
        parts = list(call)
        return (parts[1].text or "") if len(parts) > 1 else ""
    except Exception as e:  # noqa: BLE001 - the answer says what was wrong
        return "ERROR: %s" % e


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", default="")
    p.add_argument("--key", default="")
    p.add_argument("--log-dir", required=True)
    a = p.parse_args()

    release = threading.Semaphore(0)
    lock = threading.Lock()
    counter = [0]

    def say(line):
        with lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send(self, status, body, ctype="text/xml; charset=utf-8"):
            data = body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            say("REQUEST GET " + self.path)
            if self.path == "/svc?wsdl":
                self.send(200, WSDL)
            else:
                self.send(404, "<html>no encontrado</html>", "text/html")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            with lock:
                counter[0] += 1
                n = counter[0]
            with open(os.path.join(a.log_dir, "request-%d.xml" % n), "wb") as f:
                f.write(body)
            with open(os.path.join(a.log_dir, "request-%d.action" % n), "w") as f:
                f.write(self.headers.get("SOAPAction", ""))
            say("REQUEST POST " + self.path)
            path = self.path
            if path == "/stall":
                say("STALLED")
                release.acquire()
                path = "/svc"
            if path in ("/svc", "/nowsdl"):
                self.send(200, answer(second_part(body)))
            elif path == "/fault":
                self.send(500, FAULT)
            elif path == "/empty":
                self.send(200, "")
            elif path == "/noresult":
                self.send(200, '<s:Envelope xmlns:s="%s"><s:Body/></s:Envelope>' % ENV)
            elif path == "/notxml":
                self.send(200, "Servicio en mantenimiento", "text/plain")
            else:
                self.send(404, "<html>no encontrado</html>", "text/html")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)

    def watch_stdin():
        for _ in sys.stdin:
            release.release()
        release.release(1000)  # the test ended: let every stalled call go

    threading.Thread(target=watch_stdin, daemon=True).start()
    say("PORT %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
