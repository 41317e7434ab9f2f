"""What a sensor keeps: stored data, network and Wi-Fi settings, its name, the 3D model
parameters, and the detect objects that configure its shape detections."""

import pytest

import kttavix

K = kttavix.DetectType


@pytest.mark.parametrize("area,data", [
    (kttavix.DataArea.MATRIX, bytes(range(100))),
    (kttavix.DataArea.KEY, b"0123456789abcdefghij"),
    (kttavix.DataArea.KERNEL, bytes(20)),
], ids=["matrix", "key", "kernel"])
def test_stored_areas_round_trip(device, area, data):
    device.write_data(area, data)
    length = None if area == kttavix.DataArea.MATRIX else len(data)
    assert device.read_data(area, length) == data


def test_custom_multi_eye_and_algorithm_data(device):
    device.write_custom_data(6, b"hello")
    assert device.read_custom_data(6, 5) == b"hello"
    device.write_multi_eye_data(b"xyz" * 7)
    assert device.read_multi_eye_data() == b"xyz" * 7
    table = device.algorithm_info()
    assert len(table) == 2 and all(len(record) == 108 for record in table)
    assert table[0].startswith(b"laser-line\0")
    assert len(device.algorithm_data("laser-line")) == 1000


def test_key_data_needs_its_length(device):
    with pytest.raises(kttavix.Error) as refused:
        device.read_data(kttavix.DataArea.KEY)
    assert refused.value.name == "KT_E_STORED_DATA"


def test_network_settings_are_set_and_read_back(device):
    device.third_server = ("10.0.0.9", 9000, True)
    assert device.third_server == kttavix.ThirdServer("10.0.0.9", 9000, True)
    device.second_adapter = "192.168.30.3"
    assert device.second_adapter == "192.168.30.3"
    device.wifi = ("plant", "s3cret pass", "02:11:22:33:44:55", "wpa2")
    wifi = device.wifi
    assert wifi == ("plant", "s3cret pass", "02:11:22:33:44:55", "wpa2")
    assert "s3cret" not in repr(wifi)
    network = device.network
    assert network.address == device.info.address and network.mac.count(":") == 5


@pytest.mark.parametrize("action", [
    lambda dev: setattr(dev, "second_adapter", "300.1.1.1"),
    lambda dev: setattr(dev, "third_server", ("10.0.0", 1, False)),
    lambda dev: setattr(dev, "wifi", ("plant", "pw", "02:11:22:33:44", "")),
    lambda dev: dev.rename("bad\0name"),
], ids=["address-out-of-range", "address-short", "mac-short", "nul-in-name"])
def test_malformed_settings_are_refused_before_anything_is_sent(device, action):
    with pytest.raises(ValueError):
        action(device)


def test_renaming_and_readdressing_move_the_sensor(address):
    with kttavix.Simulator(address=address, discovery=False) as sim:
        with kttavix.Device(sim.address) as dev:
            dev.rename("line-3")
            moved = address.rsplit(".", 1)[0] + ".250"
            settings = dev.network
            dev.network = settings._replace(address=moved)
        with kttavix.Device(moved) as dev:
            assert dev.network.address == moved


def test_model_parameters_are_checked_by_the_library(device):
    device.set_model_distance(200, 800)
    device.set_model_thresholds(0.5, 1.5, 2.5)
    device.set_model_min_side(12)
    with pytest.raises(kttavix.Error) as refused:
        device.set_model_distance(300, 300)
    assert refused.value.name == "KT_E_DATA_MISSING"


def test_detect_objects_keep_and_send_their_parameters(device):
    line = device.detect_object(K.LINE)
    line.set_distance(100, 500)
    assert line.distance == (100, 500) and line.type == K.LINE
    line.detect()
    rect = device.detect_object(K.RECT)
    rect.rect_sizes = [(10, 20), (5.5, 6)]
    assert rect.rect_sizes == [(10.0, 20.0), (5.5, 6.0)]
    triangle = device.detect_object(K.TRIANGLE)
    triangle.triangles = [(1, 2, 3)]
    assert triangle.triangles == [(1.0, 2.0, 3.0)]
    nipple = device.detect_object(K.COW_NIPPLE)
    nipple.nipple_range = (3, 9)
    assert nipple.nipple_range == (3, 9)
    device.detect_object(K.RED_DATES).set_target_width(3.5)


@pytest.mark.parametrize("action,exception", [
    (lambda dev: dev.detect_object(K.LASER), ValueError),                        # no detect object
    (lambda dev: dev.detect_object(K.RED_DATES).set_distance(1, 2), TypeError),  # not a shape
    (lambda dev: dev.detect_object(K.LINE).set_target_width(1), TypeError),
    (lambda dev: dev.detect_object(K.LINE).set_distance(5, 1), kttavix.Error),   # refused by the library
], ids=["laser", "dates-distance", "line-width", "reversed-range"])
def test_detect_object_misuse(device, action, exception):
    with pytest.raises(exception):
        action(device)
