"""A notification server from a second WebSocket implementation (Debian's
python3-websockets), for tests that must not depend on our own peers.

    /usr/bin/python3 py_ws_peer.py

Prints {"port": N} once listening. Each connection's request path is printed
as {"path": ...}; the connection then follows the plan in the path's first
segment (a JSON list, base64url): ["text", s] sends a text message, ["burst",
n, a, b] sends n messages, a and b by turns, each with the orderNo "N{i}", ["close",
code, reason] sends a close frame and waits for the closing handshake,
["drop"] ends TCP at once. Ends when standard input closes.
"""
import asyncio
import base64
import json
import sys
import urllib.parse

import websockets


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


async def serve(ws, path):
    say({"path": path})
    segment = urllib.parse.urlparse(path).path.split("/")[1]
    plan = json.loads(base64.urlsafe_b64decode(segment + "=" * (-len(segment) % 4)))
    for step in plan:
        if step[0] == "text":
            await ws.send(step[1])
        elif step[0] == "burst":
            for i in range(step[1]):
                message = json.loads(step[2 + i % 2])
                message["orderNo"] = f"N{i}"
                await ws.send(json.dumps(message))
        elif step[0] == "close":
            await ws.close(step[1], step[2])
        elif step[0] == "drop":
            ws.transport.abort()
            return
    await ws.wait_closed()


async def main():
    async with websockets.serve(serve, "127.0.0.1", 0, compression=None) as server:
        say({"port": server.sockets[0].getsockname()[1]})
        loop = asyncio.get_running_loop()
        await loop.run_in_executor(None, sys.stdin.read)


asyncio.run(main())
