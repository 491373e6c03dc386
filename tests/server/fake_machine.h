// fake_machine.h — a computer's /etc, /sys and /proc built in a temporary folder: disks and network
// adapters with the links the kernel makes, route and ARP tables, release and processor files.
#pragma once

#include "server/machine_info.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

// Device folders below /sys as the kernel names them.
namespace FakeDevice {
inline constexpr const char *PciEthernet = "devices/pci0000:00/0000:00:1f.6";
inline constexpr const char *PciWifi = "devices/pci0000:00/0000:00:1c.0/0000:02:00.0";
inline constexpr const char *VirtioNet = "devices/pci0000:00/0000:00:03.0/virtio2";
inline constexpr const char *UsbWifi = "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";
inline constexpr const char *SataDisk = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
inline constexpr const char *SataDisk2 = "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0";
inline constexpr const char *NvmeDisk = "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
inline constexpr const char *VirtioDisk = "devices/pci0000:00/0000:00:02.0/virtio1";
inline constexpr const char *UsbDisk = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
inline constexpr const char *SdCard = "devices/pci0000:00/0000:00:14.5/mmc_host/mmc0/mmc0:aaaa";
} // namespace FakeDevice

inline constexpr const char *FakeMachineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

class TFakeMachine {
public:
    enum class TSerialAt { None, Device, Block, VpdPage };

    TFakeMachine();

    QString Root() const { return FDir.path(); }
    // A tree reader whose address look-up answers from SetAddress.
    TMachineInfo Info() const;

    void File(const QString &path, const QByteArray &content);
    void Dir(const QString &path);
    // A link at path to the tree's own target (both relative to the root).
    void Link(const QString &path, const QString &target);
    // A link whose text is taken as it is (a /proc/<pid>/exe).
    void RawLink(const QString &path, const QString &text);

    void MachineId(const QByteArray &id = FakeMachineId) { File("etc/machine-id", id + '\n'); }
    void Disk(const QString &name, const QString &devicePath, const QString &model, const QString &serial,
              TSerialAt serialAt = TSerialAt::Device, bool removable = false);
    // loop, zram, dm-: a block device with no device behind it.
    void VirtualDisk(const QString &name);
    // An adapter; devicePath empty for a virtual one. mac as "aa:bb:..".
    void Adapter(const QString &name, int index, int type, const QString &mac, const QString &devicePath = {},
                 bool wireless = false);
    // Lines after the header: "Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT".
    void Routes(const QStringList &lines);
    // Lines after the header: "IP HWtype Flags HWaddress Mask Device".
    void Arp(const QStringList &lines);
    void SetAddress(const QString &interface, const QString &ip) { FAddresses.insert(interface, ip); }

private:
    QTemporaryDir FDir;
    QHash<QString, QString> FAddresses;
};
