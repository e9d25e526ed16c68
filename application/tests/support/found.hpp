#pragma once
// Finding a part of a page as a person does: by the name the page gives it. A part that is
// not there ends the run at once with its name, rather than failing later on a null pointer.

#include <QAbstractItemView>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace velloran_test {

template <class T>
T* named(const QObject* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  if (!found)
    qFatal("no %s named \"%s\" in %s", T::staticMetaObject.className(), name, root->metaObject()->className());
  return found;
}

// The model behind the item view named `name`, as the type the page gives it.
template <class Model>
Model* modelOf(const QObject* root, const char* name) {
  auto* model = qobject_cast<Model*>(named<QAbstractItemView>(root, name)->model());
  if (!model) qFatal("the view \"%s\" shows no %s", name, Model::staticMetaObject.className());
  return model;
}

}  // namespace velloran_test
