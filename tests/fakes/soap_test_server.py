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
import os
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

import fake_http
from fake_http import Console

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

    console = Console()
    say = console.say

    class Handler(fake_http.Handler):
        def do_GET(self):
            say("REQUEST GET " + self.path)
            if self.path == "/svc?wsdl":
                self.send(200, WSDL)
            else:
                self.send(404, "<html>no encontrado</html>", "text/html")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            n = console.next_call()
            with open(os.path.join(a.log_dir, "request-%d.xml" % n), "wb") as f:
                f.write(body)
            with open(os.path.join(a.log_dir, "request-%d.action" % n), "w") as f:
                f.write(self.headers.get("SOAPAction", ""))
            say("REQUEST POST " + self.path)
            path = self.path
            if path == "/stall":
                console.stall()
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

    fake_http.serve(Handler, console, a.cert, a.key)

if __name__ == "__main__":
    main()
