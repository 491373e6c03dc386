/*
 * Builds a miniature Linux sys and proc tree in a temporary folder and hands out a TMachineInfo
 * that reads from there instead of from the real machine. The disk, adapter, route and ARP
 * builders describe hardware through the small file, folder and link helpers, which create missing
 * parent folders themselves. Failures to write are reported as test failures.
 */
#include "fake_machine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TFakeMachine::TFakeMachine()
{
    EXPECT_TRUE(FDir.isValid());
}

TMachineInfo TFakeMachine::Info() const
{
    TMachineInfo info(Root());
    const QHash<QString, QString> addresses = FAddresses;
    // The look-up owns a copy of the addresses, so changes made to the machine later do not reach
    // an info that was already handed out.
    info.SetAddressLookup([addresses](const QString &interface) { return addresses.value(interface); });
    return info;
}

void TFakeMachine::Dir(const QString &path)
{
    EXPECT_TRUE(QDir().mkpath(Root() + '/' + path)) << path.toStdString();
}

void TFakeMachine::File(const QString &path, const QByteArray &content)
{
    const QString full = Root() + '/' + path;
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

void TFakeMachine::Link(const QString &path, const QString &target)
{
    RawLink(path, Root() + '/' + target);
}

// Stores the text as given, without the root in front, so a test can also make relative or
// dangling links.
void TFakeMachine::RawLink(const QString &path, const QString &text)
{
    const QString full = Root() + '/' + path;
    QDir().mkpath(QFileInfo(full).path());
    EXPECT_TRUE(QFile::link(text, full)) << path.toStdString();
}

// The real folders lie below the device path and sys/block holds a link to them. With name "sda"
// and path "devices/x" the disk lives in sys/devices/x/block/sda, and its "device" link leads back
// to sys/devices/x.
void TFakeMachine::Disk(const QString &name, const QString &devicePath, const QString &model, const QString &serial,
                        TSerialAt serialAt, bool removable)
{
    const QString device = "sys/" + devicePath;
    const QString block = device + "/block/" + name;
    Dir(block);
    Link("sys/block/" + name, block);
    Link(block + "/device", device);
    File(block + "/removable", removable ? "1\n" : "0\n");
    if (!model.isEmpty())
        File(device + "/model", model.toUtf8() + "    \n");  // SCSI pads the model
    switch (serialAt) {
    case TSerialAt::None:
        break;
    case TSerialAt::Device:
        File(device + "/serial", serial.toUtf8() + '\n');
        break;
    case TSerialAt::Block:
        File(block + "/serial", serial.toUtf8());
        break;
    case TSerialAt::VpdPage: {
        const QByteArray text = "  " + serial.toLatin1() + "  ";
        // The size is given because the bytes contain zeros, at which a plain C string would end.
        // The length byte after them counts the padding too: a serial of 4 characters is stored as
        // 8.
        QByteArray page("\x00\x80\x00", 3);
        page.append(char(text.size()));
        File(device + "/vpd_pg80", page + text);
        break;
    }
    }
}

// Has no "device" link and no model or serial, unlike a disk built by Disk.
void TFakeMachine::VirtualDisk(const QString &name)
{
    const QString block = "sys/devices/virtual/block/" + name;
    Dir(block);
    File(block + "/removable", "0\n");
    Link("sys/block/" + name, block);
}

void TFakeMachine::Adapter(const QString &name, int index, int type, const QString &mac, const QString &devicePath,
                           bool wireless)
{
    // Without a device path the adapter goes into the virtual branch and gets no "device" link.
    const QString folder = devicePath.isEmpty() ? "sys/devices/virtual/net/" + name : "sys/" + devicePath + "/net/" + name;
    File(folder + "/ifindex", QByteArray::number(index) + '\n');
    File(folder + "/type", QByteArray::number(type) + '\n');
    File(folder + "/address", mac.toLatin1() + '\n');
    if (!devicePath.isEmpty())
        Link(folder + "/device", "sys/" + devicePath);
    if (wireless)
        Dir(folder + "/wireless");
    Link("sys/class/net/" + name, folder);
}

void TFakeMachine::Routes(const QStringList &lines)
{
    // The kernel's table starts with a heading, so the given lines follow one here too.
    File("proc/net/route", ("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" +
                            lines.join('\n') + '\n').toLatin1());
}

void TFakeMachine::Arp(const QStringList &lines)
{
    File("proc/net/arp", ("IP address       HW type     Flags       HW address            Mask     Device\n" +
                          lines.join('\n') + '\n').toLatin1());
}
