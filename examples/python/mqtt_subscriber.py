"""Prints what `tavix publish --mqtt` sends, one line per message, by kind.

    /usr/bin/python3 examples/python/mqtt_subscriber.py --host BROKER
    /usr/bin/python3 examples/python/mqtt_subscriber.py --host BROKER --sensor SIM0001 --messages 50
    /usr/bin/python3 examples/python/mqtt_subscriber.py --host BROKER --set SIM0001 frame-rate 40

Topics are <prefix>/<sensor>/<kind>: description and state (retained), event, health,
summary, and set/<name>/result, the answer to a parameter change (docs/publish.md). Every
payload is one JSON object with "v", the format version, which this program checks.
"""

import argparse
import json
import signal
import sys
import time

import paho.mqtt.client as mqtt

VERSION = 1


def describe(kind, message):
    """One line for a message of the given kind."""
    if kind == "description":
        versions = message.get("versions", {})
        return "%s at %s, %dx%d, application %s" % (
            message.get("device_id") or message["sensor"], message.get("address"), message.get("width", 0),
            message.get("height", 0), versions.get("application", "?"))
    if kind == "state":
        return message["state"] + (" (%s)" % message["detail"] if message.get("detail") else "")
    if kind == "event":
        return message["event"]
    if kind == "health":
        stream = message.get("stream", {})
        return "frames %d, dropped %d, gaps %d, reconnects %d" % (
            stream.get("framesReceived", 0), stream.get("resultsDropped", 0), stream.get("frameGaps", 0),
            stream.get("reconnects", 0))
    if kind == "summary":
        if message.get("kind") != "laser":
            return "frame %d: %s" % (message["index"], message.get("kind"))
        if message["points"] == 0:
            return "frame %d: no points" % message["index"]
        return "frame %d: %d points, z %.2f to %.2f" % (message["index"], message["points"], message["z_min"],
                                                       message["z_max"])
    if kind == "result":
        return "%s = %s: %s" % (message["name"], message["value"], "ok" if message["ok"] else message["error"])
    return json.dumps(message)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="localhost", help="the MQTT broker")
    parser.add_argument("--port", type=int, default=1883)
    parser.add_argument("--prefix", default="tavix", help="the topic prefix of tavix publish")
    parser.add_argument("--sensor", default="+", help="only this sensor's messages (its id)")
    parser.add_argument("--username", help="log in as this user")
    parser.add_argument("--password-file", help="the password, on the first line of this file")
    parser.add_argument("--messages", type=int, default=0, help="stop after this many messages (0: until Ctrl-C)")
    parser.add_argument("--seconds", type=float, default=0, help="stop after this long (0: until Ctrl-C)")
    parser.add_argument("--set", nargs=3, metavar=("SENSOR", "NAME", "VALUE"),
                        help="ask tavix publish to change a parameter (it must allow NAME) and print the answer")
    args = parser.parse_args()

    # paho 2 asks which callback signatures the program uses; paho 1 (Debian 12) has one.
    if hasattr(mqtt, "CallbackAPIVersion"):
        client = mqtt.Client(mqtt.CallbackAPIVersion.VERSION1)
    else:
        client = mqtt.Client()
    if args.username:
        password = None
        if args.password_file:
            with open(args.password_file) as file:
                password = file.readline().rstrip("\r\n")
        client.username_pw_set(args.username, password)

    received = [0]
    stopping = [False]

    def on_connect(client, userdata, flags, code):
        if code != 0:
            print("the broker refused the connection: %s" % mqtt.connack_string(code), file=sys.stderr)
            stopping[0] = True
            return
        client.subscribe("%s/%s/#" % (args.prefix, args.sensor), qos=1)
        if args.set:
            sensor, name, value = args.set
            client.publish("%s/%s/set/%s" % (args.prefix, sensor, name), value, qos=1)

    def on_message(client, userdata, message):
        # <prefix>/<sensor>/<kind>, or <prefix>/<sensor>/set/<name>[/result]
        levels = message.topic[len(args.prefix) + 1:].split("/")
        if len(levels) < 2:
            return
        sensor, kind = levels[0], levels[1]
        if kind == "set":
            if len(levels) != 4 or levels[3] != "result":
                return  # a request to tavix publish, not a message of it
            kind = "result"
        try:
            body = json.loads(message.payload)
        except ValueError:
            print("%s: not JSON" % message.topic, file=sys.stderr)
            return
        if body.get("v") != VERSION:
            print("%s: format version %s is not known here" % (message.topic, body.get("v")), file=sys.stderr)
            return
        print("%-11s %s: %s" % (kind, sensor, describe(kind, body)), flush=True)
        received[0] += 1
        if (args.messages and received[0] >= args.messages) or (args.set and kind == "result"):
            stopping[0] = True

    client.on_connect = on_connect
    client.on_message = on_message
    signal.signal(signal.SIGINT, lambda *_: stopping.__setitem__(0, True))
    signal.signal(signal.SIGTERM, lambda *_: stopping.__setitem__(0, True))
    client.connect(args.host, args.port, 30)
    client.loop_start()
    end = time.monotonic() + args.seconds if args.seconds else None
    while not stopping[0] and (end is None or time.monotonic() < end):
        time.sleep(0.05)
    client.loop_stop()
    client.disconnect()
    return 0 if received[0] else 1


if __name__ == "__main__":
    sys.exit(main())
