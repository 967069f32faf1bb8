#!/usr/bin/python3
"""Edits of a BOINC project's own files, for server/install-app.sh and the
local grid. Every edit can be made again: an entry that is there already is
replaced, not added twice, and entries of other applications are left alone.

  project_files.py app PROJECT_XML NAME USER_FRIENDLY_NAME
      the application in project.xml (bin/xadd puts it into the database)
  project_files.py config CONFIG_XML [--option NAME=VALUE]...
                   [--daemon COMMAND]... [--task 'PERIOD|OUTPUT|COMMAND']...
      scheduler options; daemons, one per program and --app (a daemon of the
      same program for the same application is replaced); periodic tasks, one
      per output file
  project_files.py db-cnf CONFIG_XML OUT
      the database client's [client] section from the project's database
      settings, readable by its owner only (the password never appears on a
      command line)
  project_files.py hook PROJECT_INC FILE
      html/project/project.inc requires FILE (a file beside it)
"""
import os
import sys
import xml.etree.ElementTree as ET


def usage():
    sys.stderr.write(__doc__)
    sys.exit(2)


def child(parent, name):
    node = parent.find(name)
    if node is None:
        node = ET.SubElement(parent, name)
    return node


def daemon_key(command):
    """A daemon's program and the application it serves, if it names one."""
    words = command.split()
    app = ''
    for i, word in enumerate(words[:-1]):
        if word in ('--app', '-app'):
            app = words[i + 1]
    return (words[0] if words else '', app)


def replace_in_place(parent, tag, same):
    """The first element TAG of PARENT for which SAME holds, emptied, with any
    further such elements removed; a new one at the end when there is none.
    An entry keeps its place, so that editing again changes nothing."""
    found = [node for node in parent.findall(tag) if same(node)]
    for extra in found[1:]:
        parent.remove(extra)
    if not found:
        return ET.SubElement(parent, tag)
    node = found[0]
    for sub in list(node):
        node.remove(sub)
    return node


def edit_app(path, name, friendly):
    tree = ET.parse(path)
    top = tree.getroot()
    if not any(a.findtext('name') == name for a in top.findall('app')):
        app = ET.SubElement(top, 'app')
        ET.SubElement(app, 'name').text = name
        ET.SubElement(app, 'user_friendly_name').text = friendly
    tree.write(path)


def edit_config(path, args):
    tree = ET.parse(path)
    top = tree.getroot()
    config = child(top, 'config')
    daemons = child(top, 'daemons')
    tasks = child(top, 'tasks')
    if len(args) % 2:
        usage()
    for flag, value in zip(args[::2], args[1::2]):
        if flag == '--option':
            name, sep, text = value.partition('=')
            if not sep or not name:
                usage()
            child(config, name).text = text
        elif flag == '--daemon':
            key = daemon_key(value)
            daemon = replace_in_place(daemons, 'daemon',
                                      lambda d: daemon_key(d.findtext('cmd') or '') == key)
            child(daemon, 'cmd').text = value
        elif flag == '--task':
            fields = value.split('|')
            if len(fields) != 3 or not all(f.strip() for f in fields):
                usage()
            period, output, command = (f.strip() for f in fields)
            task = replace_in_place(tasks, 'task', lambda t: t.findtext('output') == output)
            for name, text in (('cmd', command), ('period', period), ('output', output), ('disabled', '0')):
                child(task, name).text = text
        else:
            usage()
    tree.write(path)


def write_db_cnf(config_path, out):
    config = ET.parse(config_path).getroot().find('config')
    if config is None:
        sys.exit('%s has no <config> section' % config_path)
    value = lambda name: (config.findtext(name) or '').strip()
    host, _, port = value('db_host').partition(':')
    lines = ['[client]', 'user=' + value('db_user'), 'password=' + value('db_passwd'),
             'host=' + (host or 'localhost'), 'database=' + value('db_name')]
    if port:
        lines.insert(4, 'port=' + port)
    fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.fchmod(fd, 0o600)
    with os.fdopen(fd, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def add_hook(path, name):
    line = 'require_once(__DIR__ . "/%s");' % name
    with open(path) as f:
        text = f.read()
    if line in text:
        return
    end = text.rstrip().rfind('?>')
    if end >= 0 and not text[end + 2:].strip():
        text = text[:end] + line + '\n' + text[end:]
    else:
        text = text.rstrip('\n') + '\n' + line + '\n'
    with open(path, 'w') as f:
        f.write(text)


def main(argv):
    if len(argv) < 2:
        usage()
    what, rest = argv[1], argv[2:]
    if what == 'app' and len(rest) == 3:
        edit_app(*rest)
    elif what == 'config' and rest:
        edit_config(rest[0], rest[1:])
    elif what == 'db-cnf' and len(rest) == 2:
        write_db_cnf(*rest)
    elif what == 'hook' and len(rest) == 2:
        add_hook(*rest)
    else:
        usage()


if __name__ == '__main__':
    main(sys.argv)
