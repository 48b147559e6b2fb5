#!/usr/bin/env python3
"""Serves the web page's folder as a static host should: each file as the
precompressed .br or .gz beside it when the browser accepts that encoding
(Content-Encoding, Vary: Accept-Encoding), .wasm as application/wasm, and
cache headers: the page's files are kept by the browser and revalidated on
each load by Last-Modified (a 304 and no body when unchanged). Their names
carry no version, and the page, its scripts and the module must all be of one
build, so none is kept without asking: after a new build, the next load gets
all of it.

Usage: serve.py DIR [PORT] [--bind ADDRESS]   (PORT 0: any free one; it prints the address)
"""
import argparse
import email.utils
import functools
import http.server
import os
import sys

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
}
# Encodings in the order they are preferred, with the suffix of their files.
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))


def accepted(header):
    """The encodings an Accept-Encoding header allows (q=0 refuses one)."""
    allowed = set()
    for part in (header or '').split(','):
        fields = [f.strip() for f in part.split(';')]
        name = fields[0].lower()
        q = 1.0
        for f in fields[1:]:
            if f.startswith('q='):
                try:
                    q = float(f[2:])
                except ValueError:
                    q = 0.0
        if name and q > 0:
            allowed.add(name)
    return allowed


class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
            if not self.path.split('?', 1)[0].endswith('/'):
                self.send_response(301)
                self.send_header('Location', self.path + '/')
                self.end_headers()
                return None
        if not os.path.isfile(path) or path.endswith(('.gz', '.br')):
            self.send_error(404, 'File not found')
            return None
        encoding, served = None, path
        allowed = accepted(self.headers.get('Accept-Encoding'))
        for name, suffix in ENCODINGS:
            if name in allowed and os.path.isfile(path + suffix):
                encoding, served = name, path + suffix
                break
        stat = os.stat(path)
        modified = email.utils.formatdate(stat.st_mtime, usegmt=True)
        since = self.headers.get('If-Modified-Since')
        if since:
            try:
                if int(stat.st_mtime) <= email.utils.parsedate_to_datetime(since).timestamp():
                    self.send_response(304)
                    self.send_caching(path, modified)
                    self.end_headers()
                    return None
            except (TypeError, ValueError, OverflowError):
                pass
        f = open(served, 'rb')
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(path)[1], 'application/octet-stream'))
        self.send_header('Content-Length', str(os.fstat(f.fileno()).st_size))
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_caching(path, modified)
        self.end_headers()
        return f

    def send_caching(self, path, modified):
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Last-Modified', modified)
        self.send_header('Cache-Control', 'no-cache')

    def log_message(self, format, *args):
        if not self.server.quiet:
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description='Serves the web page with its precompressed files.')
    parser.add_argument('dir')
    parser.add_argument('port', nargs='?', type=int, default=8000)
    parser.add_argument('--bind', default='127.0.0.1')
    parser.add_argument('--quiet', action='store_true', help='no line a request')
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.dir, 'index.html')):
        print(f'serve.py: {args.dir} has no index.html (make web builds it)', file=sys.stderr)
        return 1
    handler = functools.partial(Handler, directory=args.dir)
    with http.server.ThreadingHTTPServer((args.bind, args.port), handler) as server:
        server.quiet = args.quiet
        host, port = server.server_address[:2]
        print(f'Serving {args.dir} at http://{host}:{port}/ (Ctrl+C ends the server)', flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
