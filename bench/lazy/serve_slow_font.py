"""Serves a folder on 127.0.0.1 (a free port, written to PORT_FILE), as the
engine tests do: late-font.ttf is sent 1.8 seconds after it is asked for.

    serve_slow_font.py FOLDER PORT_FILE
"""
import functools
import http.server
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".svg": "image/svg+xml", ".ttf": "font/ttf"}

    def do_GET(self):
        if self.path.endswith("late-font.ttf"):
            time.sleep(1.8)
        super().do_GET()

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a browser that closed a connection early is no news


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    server = Server(
        ("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
